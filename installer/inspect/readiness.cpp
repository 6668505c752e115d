#include "installer/inspect/readiness.h"

#include <algorithm>
#include <utility>

#include "installer/device/package_dump.h"
#include "installer/text.h"

namespace installer {

namespace {

// What to do about a reason the unit is not ready.
constexpr const char* RUN_DEPLOY = "запустите --deploy (пункт 1 меню)";
constexpr const char* RUN_DEPLOY_OR_PROVISION = "запустите --deploy или --provision (пункт 1 или 3 меню)";
constexpr const char* RUN_PROVISION = "запустите --provision (пункт 3 меню)";
// Only a reinstall replaces an installed app by the kit's (a newer one, or one without the overlay service).
const std::string REINSTALL_KIT_VERSION = "поставить версию комплекта — " + std::string(REINSTALL_KIT_APPS);
// A unit that switches accessibility off again after every write: no run of the program keeps it on.
const std::string SWITCH_ON_BY_HAND =
    "включите её на ГУ вручную: " + std::string(OVERLAY_SWITCH_PLACE) + ", затем повторите --status";
// A build without the Wi-Fi app-ops: nothing on the unit can close it, the developers need its answers.
constexpr const char* SEND_CAPTURE =
    "снимите ответы ГУ: --probe --capture capture.json (файл capture.json ляжет в папку, из которой запущена "
    "программа) и отправьте его разработчикам";

// Where the technician puts a package's APK that the kit lacks.
std::string kit_place_words(const SuitePackageStatus& entry) {
    return entry.kit_place.empty() ? std::string("в комплект (папка Pellaro рядом с deploy)")
                                   : "в комплект: " + entry.kit_place + " (папка Pellaro — рядом с папкой deploy)";
}

}  // namespace

std::string installed_words(const std::optional<VersionInfo>& info) {
    if (!info) return "не установлено";
    if (!info->version_code && (!info->version_name || info->version_name->empty())) {
        return "установлено, версия неизвестна";
    }
    return format_version_info(info);
}

std::string kit_words(const std::optional<VersionInfo>& info) {
    if (!info) return "нет APK";
    if (!info->version_code && (!info->version_name || info->version_name->empty())) return "версия неизвестна";
    return format_version_info(info);
}

std::string mode_words(const std::string& mode) { return mode == UNREAD_VALUE ? "неизвестно" : mode; }

std::string setting_words(const std::string& name, const std::string& value) {
    if (value == "null") return name + " не задано";
    if (value == UNREAD_VALUE || value.empty()) return name + " неизвестно";
    return name + "=" + value;
}

std::optional<UnitProblem> package_problem(const SuitePackageStatus& entry) {
    // Without its APK in the kit a deployment cannot put the package on the unit: the kit is the remedy.
    if (!entry.installed && !entry.kit) {
        const std::string kit = entry.kit_damage.empty() ? std::string("в комплекте нет его APK")
                                                         : "его APK в комплекте повреждён (" + entry.kit_damage + ")";
        return UnitProblem{entry.package + " не установлен, и " + kit,
                           "положите APK " + kit_place_words(entry) + " и " + RUN_DEPLOY};
    }
    if (!entry.installed) return UnitProblem{entry.package + " не установлен", RUN_DEPLOY};
    if (!entry.kit) {
        return UnitProblem{entry.package + ": в комплекте нет APK для сравнения версий",
                           "положите APK " + kit_place_words(entry) + " и повторите --status"};
    }
    const auto& installed = entry.installed->version_code;
    const auto& kit = entry.kit->version_code;
    if (installed && installed == kit) return std::nullopt;
    UnitProblem problem{entry.package + ": на ГУ " + installed_words(entry.installed) + ", в комплекте " +
                            kit_words(entry.kit),
                        RUN_DEPLOY};
    if (installed && kit && *installed > *kit) {
        problem.remedy = "на ГУ версия новее комплекта: " + REINSTALL_KIT_VERSION;
    }
    return problem;
}

bool overlay_on(const UnitStatus& status) { return status.overlay_service_enabled && status.accessibility_enabled; }

bool key_appops_allowed(const UnitStatus& status) {
    return std::all_of(status.key_appops.begin(), status.key_appops.end(),
                       [](const auto& appop) { return appop.second == "allow"; });
}

bool provisioned(const UnitStatus& status) { return status.device_provisioned == "1"; }

ReadinessVerdict judge_readiness(const UnitStatus& status) {
    ReadinessVerdict verdict;
    const auto add = [&verdict](UnitProblem problem, Readiness weight) {
        verdict.reasons.push_back({std::move(problem), weight});
        verdict.readiness = std::max(verdict.readiness, weight);
    };
    for (const auto& entry : status.suite) {
        // An installed app that cannot be compared, or newer than the kit's, works; one missing or older does not.
        if (auto problem = package_problem(entry)) {
            const bool works = entry.installed && (!entry.kit || (entry.installed->version_code && entry.kit->version_code &&
                                                                  *entry.installed->version_code > *entry.kit->version_code));
            add(std::move(*problem), works ? Readiness::needs_hand : Readiness::not_ready);
        }
    }
    // The app-ops of a main app that is not installed cannot be read: its installation is the reason.
    const bool main_app_installed = std::any_of(status.suite.begin(), status.suite.end(), [](const SuitePackageStatus& entry) {
        return entry.package == CORVANE_MAIN_PKG && entry.installed;
    });
    // Why the overlay is off decides what turns it on: an installed main app
    // without the service takes the kit's, a switch the unit turns off again a hand.
    if (main_app_installed && status.overlay_service_declared == false) {
        add({"в установленном Corvane нет службы оверлея", REINSTALL_KIT_VERSION}, Readiness::not_ready);
    } else if (status.overlay_service_enabled && !status.accessibility_enabled) {
        add({"служба оверлея в списке, но специальные возможности выключены (accessibility_enabled=0)", SWITCH_ON_BY_HAND},
            Readiness::not_ready);
    } else if (!overlay_on(status)) {
        add({"служба оверлея не включена", RUN_DEPLOY_OR_PROVISION}, Readiness::not_ready);
    }
    if (!status.media_listener_enabled) {
        add({"слушатель уведомлений Corvane не включён", RUN_DEPLOY_OR_PROVISION}, Readiness::needs_hand);
    }
    if (!status.others_with_wifi.empty()) {
        const std::string open = "Wi-Fi открыт для других приложений: " + text::join(status.others_with_wifi, ", ");
        if (status.wifi_appops_unknown.empty()) {
            add({open, RUN_PROVISION}, Readiness::needs_hand);
        } else {
            add({open + " (сборка ГУ не знает app-op " + text::join(status.wifi_appops_unknown, ", ") +
                     ", без них Wi-Fi не закрыть)",
                 SEND_CAPTURE},
                Readiness::needs_hand);
        }
    }
    for (const auto& [op, mode] : status.key_appops) {
        if (mode == "allow" || !main_app_installed) continue;
        add({"app-op " + op + " у Corvane не разрешён (" + mode_words(mode) + ")", RUN_DEPLOY_OR_PROVISION},
            Readiness::needs_hand);
    }
    if (!provisioned(status)) {
        add({"ГУ не отмечено настроенным: " + setting_words("device_provisioned", status.device_provisioned),
             RUN_DEPLOY_OR_PROVISION},
            Readiness::needs_hand);
    }
    if (!status.values_unread.empty()) {
        add({"не прочитаны до или после записи изменённые значения (" + std::to_string(status.values_unread.size()) +
             ", ГУ не ответило): " + text::join(status.values_unread, ", "),
             "проверьте подключение и эти значения на ГУ: отмена (--undo) может их не вернуть (известные "
             "значения до прогона — в отчёте)"},
            Readiness::needs_hand);
    }
    return verdict;
}

std::vector<UnitProblem> verdict_problems(const ReadinessVerdict& verdict) {
    std::vector<UnitProblem> problems;
    problems.reserve(verdict.reasons.size());
    for (const auto& reason : verdict.reasons) problems.push_back(reason.problem);
    return problems;
}

std::vector<std::string> ending_lines(const ReadinessVerdict& verdict, const std::string& done) {
    if (verdict.readiness == Readiness::ready) return {"\n✅ " + done};
    std::vector<std::string> lines = {verdict.readiness == Readiness::needs_hand
                                          ? "\n⚠️ Работа выполнена, но ГУ не готово к работе — нужно вмешательство:"
                                          : "\n❌ Работа выполнена, но ГУ не готово к работе:"};
    for (const auto& reason : verdict.reasons) lines.push_back("   • " + problem_text(reason.problem));
    return lines;
}

std::vector<std::string> left_for_a_hand_lines(const std::vector<std::string>& warnings, const std::string& done) {
    std::vector<std::string> lines = {"\n⚠️ " + done + " Но нужно вмешательство:"};
    for (const auto& warning : warnings) lines.push_back("   • " + warning);
    return lines;
}

}  // namespace installer
