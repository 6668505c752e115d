#include "installer/inspect/pc_probe.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "installer/common.h"
#include "installer/device/adb_run.h"
#include "installer/device/adb_server_words.h"
#include "installer/device/package_dump.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "installer/actions/unit_action.h"
#include "installer/inspect/probe_verdict.h"
#include "installer/packages/apk_archive.h"
#include "installer/packages/apk_identity.h"
#include "installer/packages/install_rules.h"
#include "platform/console.h"
#include "platform/loopback.h"
#include "platform/paths.h"

namespace installer {

namespace {

CapabilityCheck row(std::string id, std::string title, CapabilityMark mark, std::string reason,
                    std::string consequence = {}) {
    return {std::move(id), std::move(title), mark, std::move(reason), std::move(consequence)};
}

CapabilityCheck console_row() {
    const auto output = platform::describe_console_output();
    std::string reason = output.terminal ? "консоль" : "вывод перенаправлен";
    if (output.code_page) reason += ", кодовая страница вывода " + std::to_string(*output.code_page);
    reason += "; текст: " + output.text_path;
    if (!output.utf8_shown) {
        return row("pc_console", "Консоль ПК", CapabilityMark::warning, reason,
                   "русский текст и значки могут выглядеть искажёнными: включите локаль UTF-8");
    }
    return row("pc_console", "Консоль ПК", CapabilityMark::ok, reason);
}

// The log folder the action will write its transcript and report to: the
// first of log_folders() that takes a file.
CapabilityCheck log_folder_row(const InstallerConfig& kit) {
    const std::string title = "Папка журналов";
    const LogFolderChoice choice = choose_log_folder(kit);
    std::vector<std::string> refused;
    for (const auto& folder : choice.refused) refused.push_back(platform::path_to_utf8(folder));
    if (choice.folder) {
        const std::string shown = platform::path_to_utf8(*choice.folder);
        if (refused.empty()) {
            return row("pc_log_folder", title, CapabilityMark::ok, shown + " доступна для записи: журналы и отчёты пойдут туда");
        }
        return row("pc_log_folder", title, CapabilityMark::warning,
                   text::join(refused, ", ") + " не записывается; журналы и отчёты пойдут в " + shown,
                   "чтобы журналы оставались в комплекте, запустите программу из папки с правом записи (не с "
                   "защищённой флешки или диска)");
    }
    // The action still runs without its record; only its undo is lost.
    return row("pc_log_folder", title, CapabilityMark::warning, "ни одна папка не записывается: " + text::join(refused, ", "),
               "без журнала: отмена будет невозможна — освободите место на диске или дайте права на запись в " +
                   (refused.empty() ? std::string("папку программы") : refused.front()) + " и проверьте снова");
}

CapabilityCheck tool_cache_row(const UnitSession& session) {
    return row("pc_tool_cache", "Кэш инструментов", CapabilityMark::ok,
               "adb и aapt проверены, лежат в " + platform::path_to_utf8(session.adb.parent_path()));
}

// The version of the adb server running on the kit's adb's port, asked on the
// port itself: asking through adb would replace a server of another version.
// None when no server answers there.
std::optional<int> running_server_version() {
    const auto port = adb_server_port(platform::get_environment("ANDROID_ADB_SERVER_PORT"));
    if (!port) return std::nullopt;
    const auto reply = platform::ask_loopback(*port, SERVER_VERSION_REQUEST, std::chrono::seconds(2));
    if (!reply) return std::nullopt;
    return read_server_version_reply(*reply);
}

// The server of another version that was running, as the server itself
// told, or the kit's adb's words when it replaced one (while starting its
// server here, or earlier in this run).
std::optional<AdbServerEvent> other_server(const UnitSession& session, const std::optional<int>& running,
                                           const std::optional<int>& kit,
                                           const std::optional<platform::ProcessOutcome>& start) {
    if (running && kit && *running != *kit) return AdbServerEvent{AdbServerKind::version_clash, running, kit, {}};
    if (start) {
        for (const auto& event : read_adb_server_words(start->out, start->err)) {
            if (event.kind == AdbServerKind::version_clash) return event;
        }
    }
    return session.adb_server.last_clash;
}

std::string server_of_version(const std::optional<int>& version) {
    return version ? "сервер adb версии " + std::to_string(*version) : std::string("сервер adb другой версии");
}

CapabilityCheck adb_server_row(UnitSession& session) {
    const std::string title = "Сервер adb";
    ToolRun version;
    version.words = {"version"};
    version.for_unit = false;
    const auto asked = run_adb_tool(session, version);
    if (!asked.outcome || asked.outcome->exit_status != 0) {
        return row("pc_adb_server", title, CapabilityMark::failure, "adb комплекта не запустился" +
                                                          (asked.failure.empty() ? "" : ": " + asked.failure),
                   "проверьте комплект: install.exe --self-check");
    }
    const auto kit_version = client_server_version(asked.outcome->out);
    const auto running = running_server_version();
    ToolRun start;
    start.words = {"start-server"};
    start.for_unit = false;
    const auto started = run_adb_tool(session, start);
    const std::string name = text::first_line(asked.outcome->out);
    const auto other = other_server(session, running, kit_version, started.outcome);
    const std::string kit_text = kit_version ? ", а у adb комплекта версия " + std::to_string(*kit_version) : "";
    if (!started.outcome || started.outcome->exit_status != 0) {
        return row("pc_adb_server", title, CapabilityMark::failure,
                   name + "; сервер не запустился" +
                       (other ? " (на этом ПК работал " + server_of_version(other->server_version) +
                                    " другой программы" + kit_text + ")"
                              : ""),
                   "закройте другие программы с adb (другой версии) и повторите");
    }
    const auto now_running = running_server_version();
    if (other) {
        return row("pc_adb_server", title, CapabilityMark::warning,
                   name + "; на этом ПК работал " + server_of_version(other->server_version) + " другой программы" +
                       kit_text + "; adb комплекта заменил его своим" +
                       (now_running ? " (версии " + std::to_string(*now_running) + ")" : ""),
                   "устройства будут пропадать из списка посреди работы: " + other_adb_remedy());
    }
    return row("pc_adb_server", title, CapabilityMark::ok,
               name + "; сервер запущен" + (now_running ? ", версии " + std::to_string(*now_running) : "") +
                   (kit_version ? " (у adb комплекта " + std::to_string(*kit_version) + ")" : ""));
}

CapabilityCheck usb_row(UnitSession& session) {
    const std::string title = "Устройства, которые видит adb";
    const auto devices = list_attached_devices(session);
    if (!devices) return row("pc_devices", title, CapabilityMark::failure, "adb не ответил на список устройств", "повторите проверку");
    if (devices->empty()) {
        return row("pc_devices", title, CapabilityMark::warning, "adb не видит ни одного устройства",
                   "проверьте кабель и отладку по USB; Windows — установите драйвер (install.exe --extract-driver)");
    }
    std::vector<std::string> unusable;
    std::string advice;
    std::size_t ready = 0;
    for (const auto& device : *devices) {
        if (device.state == "device") {
            ++ready;
            continue;
        }
        unusable.push_back(device.serial + " — " + device.state);
        if (advice.empty()) advice = device_state_advice(device);
    }
    const std::string reason = "готовы: " + std::to_string(ready) + " из " + std::to_string(devices->size());
    if (!unusable.empty()) {
        return row("pc_devices", title, CapabilityMark::warning, reason + "; не готовы: " + text::join(unusable, ", "), advice);
    }
    return row("pc_devices", title, CapabilityMark::ok, reason);
}

}  // namespace

std::vector<CapabilityCheck> probe_pc(UnitSession& session) {
    return {console_row(), log_folder_row(session.kit), tool_cache_row(session), adb_server_row(session), usb_row(session)};
}

namespace {

// A suite APK is read with its package as the install reads it (the
// package it is installed as when no file says).
KitFile read_kit_file(UnitSession& session, const std::filesystem::path& path,
                      const std::optional<std::string>& package = std::nullopt) {
    KitFile file{path, apk_file_problem(path), {}};
    if (!file.damage) file.identity = get_apk_version_info(session, path, package);
    return file;
}

// What a deployment without the menu does about the installed version, in
// the decision's words, and what to know when it is a warning (none when not).
struct DecisionText {
    std::string text;
    std::string warning;
    // A kept version that is not the kit's leaves the unit not ready.
    CapabilityMark mark = CapabilityMark::warning;
};

DecisionText decision_text(const VersionInfo& local, const std::optional<VersionInfo>& installed) {
    const std::string on_unit = "на ГУ " + format_version_info(installed);
    switch (decide_install(local, installed, false, false)) {
        case InstallDecision::install:
            return {"на ГУ нет → установка", {}};
        case InstallDecision::update:
            return {on_unit + " → обновление", {}};
        case InstallDecision::update_unverified:
            return {on_unit + ", versionCode не сравнить → установка поверх", {}};
        case InstallDecision::same_version_kept:
            return {on_unit + ", та же версия → оставлена с данными", {}};
        case InstallDecision::newer_installed_kept:
            return {on_unit + ", новее комплекта → оставлена с данными",
                    "развёртывание оставит версию на ГУ, и ГУ не будет готово к работе; --reinstall удалит её "
                    "данные и установит версию комплекта",
                    CapabilityMark::failure};
        case InstallDecision::reinstall:
        case InstallDecision::ask:
            break;
    }
    return {on_unit + " → спросит, удалить ли установленную", {}};
}

CapabilityCheck suite_apk_row(const KitSuiteApk& apk, const UnitCapture* capture) {
    CapabilityCheck result{
        "kit_" + apk.label + "_apk", "APK " + apk.label + " (" + apk.package + ")", CapabilityMark::failure, {}, {}};
    if (!apk.file) {
        std::vector<std::string> checked;
        for (const auto& path : apk.search.checked) checked.push_back(platform::path_to_utf8(path));
        result.reason = "не найден; проверены пути: " + text::join(checked, ", ");
        // The release kit's place, the last candidate.
        result.consequence = "развёртывание остановится: положите APK по пути " +
                             (checked.empty() ? std::string("комплекта") : checked.back()) +
                             " или скачайте комплект заново";
        return result;
    }
    const KitFile& file = *apk.file;
    const std::string shown = platform::path_to_utf8(file.path);
    if (file.damage) {
        result.reason = shown + ": APK повреждён (" + *file.damage + ")";
        result.consequence = "развёртывание остановится до установки: скачайте комплект заново";
        return result;
    }
    if (!file.identity.package || file.identity.package->empty()) {
        result.reason = shown + ": пакет не прочитан (ни output-metadata.json, ни aapt)";
        result.consequence = "ГУ не примет такой APK: скачайте комплект заново";
        return result;
    }
    if (*file.identity.package != apk.package) {
        result.reason = shown + ": в нём пакет " + *file.identity.package + ", а нужен " + apk.package;
        result.consequence = "на месте APK " + apk.label + " лежит другое приложение: скачайте комплект заново";
        return result;
    }
    result.mark = CapabilityMark::ok;
    result.reason = shown + ": " + format_version_info(file.identity);
    if (capture) {
        const DecisionText decision = decision_text(file.identity, captured_installed_version(*capture, apk.package));
        result.reason += "; " + decision.text;
        if (!decision.warning.empty()) {
            result.mark = decision.mark;
            result.consequence = decision.warning;
        }
    }
    return result;
}

CapabilityCheck side_load_row(const KitContents& kit) {
    CapabilityCheck result{"kit_other_apks", "Папка other_apks (пункт 2 меню)", CapabilityMark::ok, {}, {}};
    const auto& root = kit.side_load_folder;
    std::vector<std::string> damaged;
    std::vector<std::string> damaged_names;
    std::vector<std::string> unnamed;
    for (const KitFile& file : kit.side_load_files) {
        const std::string shown = platform::path_to_utf8(file.path.lexically_relative(root));
        if (file.damage) {
            damaged.push_back(shown + " (" + *file.damage + ")");
            damaged_names.push_back(shown);
        } else if (!file.identity.package || file.identity.package->empty()) {
            unnamed.push_back(shown);
        }
    }
    std::vector<std::string> unreadable;
    for (const auto& folder : kit.side_load.unreadable_folders) unreadable.push_back(platform::path_to_utf8(folder));
    if (kit.side_load_files.empty() && unreadable.empty()) {
        result.reason = "APK нет — пункту 2 нечего устанавливать";
        return result;
    }
    std::vector<std::string> parts = {"APK: " + std::to_string(kit.side_load_files.size())};
    std::vector<std::string> advice;
    // A damaged side-load APK costs only its own install: the deployment does not read the folder.
    if (!damaged.empty()) {
        result.mark = CapabilityMark::warning;
        parts.push_back("повреждены: " + text::join(damaged, ", "));
        advice.push_back("side-load: " + text::join(damaged_names, ", ") +
                         (damaged_names.size() == 1 ? " не будет установлен" : " не будут установлены") +
                         " — замените повреждённые файлы или уберите их из other_apks");
    }
    if (!unreadable.empty()) {
        if (result.mark == CapabilityMark::ok) result.mark = CapabilityMark::warning;
        parts.push_back("не прочитаны папки: " + text::join(unreadable, ", "));
        advice.push_back("проверьте права на эти папки: лежащие в них APK не установятся");
    }
    if (!unnamed.empty()) {
        if (result.mark == CapabilityMark::ok) result.mark = CapabilityMark::warning;
        parts.push_back("пакет не прочитан: " + text::join(unnamed, ", "));
        advice.push_back("права выдадутся, только если установка добавит ровно один новый пакет");
    }
    if (result.mark == CapabilityMark::ok) parts.back() += ", все читаются";
    result.reason = text::join(parts, "; ");
    result.consequence = text::join(advice, "; ");
    return result;
}

}  // namespace

KitContents read_kit(UnitSession& session) {
    KitContents kit;
    const std::tuple<std::string, std::string, const std::vector<std::vector<std::string>>&> suite[] = {
        {"main", CORVANE_MAIN_PKG, CORVANE_APK_MAIN_CANDIDATES},
        {"link", CORVANE_LINK_PKG, CORVANE_APK_LINK_CANDIDATES},
    };
    for (const auto& [label, package, candidates] : suite) {
        KitSuiteApk apk{label, package, find_kit_apk(session.kit.APK_DIR, candidates), {}};
        if (apk.search.found) apk.file = read_kit_file(session, *apk.search.found, package);
        kit.suite.push_back(std::move(apk));
    }
    kit.side_load_folder = session.kit.OTHER_APKS_PATH;
    kit.side_load = search_other_apks(kit.side_load_folder);
    for (const auto& path : kit.side_load.apks) kit.side_load_files.push_back(read_kit_file(session, path));
    return kit;
}

std::vector<CapabilityCheck> assess_kit(const KitContents& kit, const UnitCapture* capture) {
    std::vector<CapabilityCheck> rows;
    for (const KitSuiteApk& apk : kit.suite) rows.push_back(suite_apk_row(apk, capture));
    rows.push_back(side_load_row(kit));
    return rows;
}

}  // namespace installer
