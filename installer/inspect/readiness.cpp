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
    if (!entry.installed) return UnitProblem{entry.package + " не установлен", RUN_DEPLOY};
    if (!entry.kit) {
        return UnitProblem{entry.package + ": в комплекте нет APK для сравнения версий",
                           "положите APK в комплект (папка Pellaro рядом с deploy) и повторите --status"};
    }
    const auto& installed = entry.installed->version_code;
    const auto& kit = entry.kit->version_code;
    if (installed && installed == kit) return std::nullopt;
    UnitProblem problem{entry.package + ": на устройстве " + installed_words(entry.installed) + ", в комплекте " +
                            kit_words(entry.kit),
                        RUN_DEPLOY};
    if (installed && kit && *installed > *kit) {
        problem.remedy = "на устройстве версия новее комплекта: поставить версию комплекта — --deploy --reinstall "
                         "(данные приложения будут удалены)";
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
    if (!overlay_on(status)) add({"служба оверлея не включена", RUN_DEPLOY_OR_PROVISION}, Readiness::not_ready);
    if (!status.media_listener_enabled) {
        add({"слушатель уведомлений Corvane не включён", RUN_DEPLOY_OR_PROVISION}, Readiness::needs_hand);
    }
    if (!status.others_with_wifi.empty()) {
        add({"Wi-Fi открыт для других приложений: " + text::join(status.others_with_wifi, ", "), RUN_PROVISION},
            Readiness::needs_hand);
    }
    // The app-ops of a main app that is not installed cannot be read: its installation is the reason.
    const bool main_app_installed = std::any_of(status.suite.begin(), status.suite.end(), [](const SuitePackageStatus& entry) {
        return entry.package == CORVANE_MAIN_PKG && entry.installed;
    });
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
             ", устройство не ответило): " + text::join(status.values_unread, ", "),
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

}  // namespace installer
