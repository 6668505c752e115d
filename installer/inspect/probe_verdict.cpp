#include "installer/inspect/probe_verdict.h"

#include "installer/device/unit_command.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "installer/common.h"
#include "installer/device/adb.h"
#include "installer/device/command_frames.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/device/start_answers.h"
#include "installer/device/unit_choice.h"
#include "installer/device/unit_command.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/main_app_grants.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"
#include "installer/inspect/unit_status.h"

namespace installer {

namespace {

using Words = std::vector<std::string>;

// Packages every Android unit has: their answers show the readers' forms
// whatever the unit holds of the suite.
const std::vector<std::string> PLATFORM_PACKAGES = {"android", "com.android.settings"};
// Where app-ops are read: a platform package (the suite may not be installed yet).
const std::string APPOPS_PACKAGE = "com.android.settings";
const std::vector<std::string> PROPERTIES = {"ro.build.version.release", "ro.build.version.sdk",
                                             "ro.product.manufacturer", "ro.product.model",
                                             "ro.build.fingerprint"};

// The API level that added each app-op the provisioning sets (AppOpsManager);
// none: no Android release has an app-op of that name (the pass asks anyway,
// for vendor builds that added one).
const std::map<std::string, int> APPOP_FIRST_LEVEL = {
    {"WIFI_SCAN", 19},           {"POST_NOTIFICATION", 19},      {"WRITE_SETTINGS", 19},
    {"SYSTEM_ALERT_WINDOW", 19}, {"WAKE_LOCK", 19},              {"GET_USAGE_STATS", 21},
    {"ACTIVATE_VPN", 21},        {"RUN_IN_BACKGROUND", 24},      {"REQUEST_INSTALL_PACKAGES", 26},
    {"RUN_ANY_IN_BACKGROUND", 28}, {"CHANGE_WIFI_STATE", 28},    {"START_FOREGROUND", 28},
    {"MANAGE_EXTERNAL_STORAGE", 30}, {"SCHEDULE_EXACT_ALARM", 31}, {"TURN_SCREEN_ON", 33},
    {"USE_FULL_SCREEN_INTENT", 34},
};

// Every app-op name a provisioning pass sets, once each, in a stable order.
std::vector<std::string> appops_the_pass_sets() {
    std::set<std::string> names(CORVANE_APPOPS_ALLOW_MAX.begin(), CORVANE_APPOPS_ALLOW_MAX.end());
    for (const auto& extra : CORVANE_EXTRA_APPOPS) names.insert(extra.op);
    names.insert(WIFI_LOCKDOWN_APPOPS.begin(), WIFI_LOCKDOWN_APPOPS.end());
    names.insert({"ACTIVATE_VPN", "REQUEST_INSTALL_PACKAGES"});
    return {names.begin(), names.end()};
}

Words shell(std::initializer_list<std::string> words) {
    Words all{"shell"};
    all.insert(all.end(), words);
    return all;
}

std::string joined(const Words& words) { return text::join(words, " "); }

// The short form of an answer for a reason line: its first line, or its status.
std::string answer_summary(const CapturedCommand& command) {
    if (command.timed_out) return "не ответила вовремя";
    const auto result = as_result(command);
    std::string line = text::first_line(result.stdout_text);
    if (line.empty()) line = text::first_line(result.stderr_text);
    if (line.size() > 120) line = line.substr(0, 117) + "...";
    return "статус " + std::to_string(command.exit_status) + (line.empty() ? ", без вывода" : ": «" + line + "»");
}

bool answered(const CapturedCommand* command) {
    return command != nullptr && !command->timed_out && !is_adb_client_failure(as_result(*command));
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_unknown_appop_answer(const CommandResult& result) {
    return result.exit_status != 0 && text::contains(combined_output(result), "Unknown operation string");
}

bool is_unknown_command_answer(const CommandResult& result) {
    return result.exit_status != 0 && text::contains(combined_output(result), "Unknown command");
}

// ---- one reader per kind of command: empty when it recognises the answer, else why not

using Check = std::function<std::string(const UnitCapture&, const CapturedCommand&)>;

struct Reader {
    std::string name;
    std::function<bool(const Words&)> takes;
    Check check;
};

std::string check_device_list(const UnitCapture& capture, const CapturedCommand& command) {
    if (command.exit_status != 0) return "adb ended with " + answer_summary(command);
    const CommandResult result = as_result(command);  // the list is read from it, not from a temporary
    for (const auto& device : parse_attached_devices(result.stdout_text)) {
        if (capture.serial.empty() || device.serial == capture.serial) return {};
    }
    return "the unit " + capture.serial + " is not in the list";
}

std::string check_property(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    if (command.words.back() == "ro.build.version.sdk" && !all_digits(text::trim(result.stdout_text))) {
        return "the SDK level is not a number: " + answer_summary(command);
    }
    return {};
}

std::string check_package_list(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    for (const auto line : text::split_lines(result.stdout_text)) {
        if (!text::trim(line).empty() && !text::trim(line).starts_with("package:")) {
            return "a line that is not \"package:NAME\": " + std::string(text::trim(line));
        }
    }
    const bool third_party = std::find(command.words.begin(), command.words.end(), "-3") != command.words.end();
    const auto packages = parse_user_packages(result.stdout_text);
    if (!third_party && std::find(packages.begin(), packages.end(), "android") == packages.end()) {
        return "the platform package \"android\" is not listed";
    }
    return {};
}

std::string check_package_path(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status == 0 && text::contains(result.stdout_text, "package:")) return {};
    // Not installed: the package manager prints nothing and ends with a status of its own.
    if (result.exit_status != 0 && text::trim(result.stdout_text).empty()) return {};
    return "neither \"package:PATH\" nor a package manager's refusal: " + answer_summary(command);
}

// Whether the capture shows the package installed ("pm path" answered "package:").
bool listed_installed(const UnitCapture& capture, const std::string& package) {
    const auto* path = find_answer(capture, shell({"pm", "path", package}));
    if (path != nullptr) return path->exit_status == 0 && text::contains(path->out, "package:");
    const auto* list = find_answer(capture, shell({"pm", "list", "packages"}));
    if (list == nullptr) return false;
    const auto packages = parse_user_packages(as_result(*list).stdout_text);
    return std::find(packages.begin(), packages.end(), package) != packages.end();
}

std::string check_package_report(const UnitCapture& capture, const CapturedCommand& command) {
    const auto result = as_result(command);
    const std::string& package = command.words.back();
    if (result.exit_status != 0) return answer_summary(command);
    if (!listed_installed(capture, package)) return {};
    const auto version = parse_installed_version_info(package, combined_output(result));
    if (!version || !version->version_code) return "no versionCode line for the installed package " + package;
    if (text::contains(result.stdout_text, "requested permissions:") &&
        parse_requested_permissions(result.stdout_text).empty()) {
        return "a \"requested permissions:\" section the permission reader reads nothing from";
    }
    return {};
}

bool has_provider_tables(std::string_view dump) {
    return text::contains(dump, "ContentProvider Authorities:") || text::contains(dump, "Registered ContentProviders:");
}

std::string check_providers_report(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    if (!has_provider_tables(result.stdout_text)) return "no \"ContentProvider Authorities:\" table";
    return {};
}

std::string check_provider_command(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status == 0 || is_unknown_command_answer(result)) return {};
    return answer_summary(command);
}

std::string check_appop(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (is_unknown_appop_answer(result)) return {};
    if (result.exit_status != 0) return answer_summary(command);
    if (parse_appop_mode(combined_output(result), command.words.back()) == "unknown") {
        return "no mode in " + answer_summary(command);
    }
    return {};
}

std::string check_setting(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    if (text::split_lines(result.stdout_text).size() != 1) return "not one line: " + answer_summary(command);
    return {};
}

std::string check_service_list(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    if (!text::starts_with(text::trim(result.stdout_text), "Currently running services:")) {
        return "no \"Currently running services:\" heading";
    }
    return {};
}

std::string check_command_lookup(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status == 0 && !text::trim(result.stdout_text).empty()) return {};
    if (result.exit_status != 0 && text::trim(result.stdout_text).empty()) return {};  // not there
    return answer_summary(command);
}

// An app-op name as AppOpsManager spells it: upper-case letters, digits, "_".
bool is_appop_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// `appops get [--user U] PKG`: each line one op ("OP: MODE; time=...", after
// "Uid mode: " for the uid's), each read by the same reader as one op's
// answer; "No operations." when the package has none set.
std::string check_package_appops(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    for (const auto raw : text::split_lines(result.stdout_text)) {
        std::string_view line = text::trim(raw);
        if (line.empty() || line == "No operations.") continue;
        if (line.starts_with("Uid mode: ")) line = text::trim(line.substr(10));
        const std::string_view op = line.substr(0, line.find(':'));
        if (!is_appop_name(op) || parse_appop_mode(line, op) == "unknown") {
            return "a line that is not \"OP: MODE\": " + std::string(line);
        }
    }
    return {};
}

// `settings list NS`: "NAME=VALUE" a line (a value may run over several lines).
std::string check_settings_list(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    const std::string first = text::first_line(result.stdout_text);
    if (first.empty() && text::trim(result.stdout_text).empty()) return {};
    if (first.find('=') == std::string::npos || first.front() == '=') {
        return "the first line is not \"NAME=VALUE\": " + answer_summary(command);
    }
    return {};
}

// `cmd deviceidle whitelist`: "system-excidle,P,UID", "system,P,UID" and
// "user,P,UID" lines.
std::string check_idle_whitelist(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    for (const auto raw : text::split_lines(result.stdout_text)) {
        const std::string_view line = text::trim(raw);
        if (line.empty()) continue;
        const std::size_t first = line.find(',');
        const std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
        const std::string_view kind = line.substr(0, first);
        const bool listed_kind = kind == "system-excidle" || kind == "system" || kind == "user";
        if (!listed_kind || second == std::string_view::npos || second == first + 1 ||
            !all_digits(line.substr(second + 1))) {
            return "a line that is not \"KIND,PACKAGE,UID\": " + std::string(line);
        }
    }
    return {};
}

// `am start`: a start the reader takes as started begins with "Starting:
// Intent { ... }"; a refusal is read as one whatever its words.
std::string check_activity_start(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (!_am_start_ok(result)) return {};
    if (text::starts_with(text::trim(result.stdout_text), "Starting: Intent {")) return {};
    return "taken as started without \"Starting: Intent {\": " + answer_summary(command);
}

// `monkey -p P ... 1`: a start ends with "Events injected: N".
std::string check_monkey_start(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (!_monkey_start_ok(result)) return {};
    for (const auto line : text::split_lines(result.stdout_text)) {
        if (text::trim(line).starts_with("Events injected: ")) return {};
    }
    return "taken as started without \"Events injected:\": " + answer_summary(command);
}

// A write or an adb command the program judges by its exit status alone (0:
// done, anything else: the unit's refusal). An answer that ends with 0 and
// still says it failed would be counted as done.
std::string check_exit_status(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return {};
    const std::string said = combined_output(result);
    for (const auto line : text::split_lines(said)) {
        const std::string_view trimmed = text::trim(line);
        if (trimmed.starts_with("Error") || text::contains(trimmed, "Exception")) {
            return "status 0 with a refusal in its text: " + std::string(trimmed);
        }
    }
    return {};
}

bool words_start(const Words& words, std::initializer_list<std::string_view> head) {
    if (words.size() < head.size()) return false;
    return std::equal(head.begin(), head.end(), words.begin());
}

// `appops get PKG` and `appops get --user U PKG`: every op of a package.
bool is_package_appops_read(const Words& w) {
    const UnitCommandForm f = classify(w);
    return f.tool == "appops" && f.effect == CommandEffect::kept_read;
}

// The commands the program sends whose answers it reads by their exit status.
bool is_judged_by_status(const Words& w) {
    const UnitCommandForm form = classify(w);
    if (!form.shell) return form.tool == "push" || form.tool == "start-server" || form.tool == "version";
    // The writes (a listener's allowing and "+P"/"-P" of the device-idle list
    // among them; the list itself is read below), a property, a copy removed,
    // an app stopped, Wi-Fi switched and the power whitelist.
    if (form.effect == CommandEffect::write) return form.verb != "disallow_listener";
    if (form.tool == "setprop" || form.tool == "rm" || (form.tool == "svc" && form.verb == "wifi")) return true;
    if (form.tool == "am") return form.verb == "force-stop" || form.verb == "kill";
    return form.service == "wifi" || (form.service == "power" && form.verb == "whitelist-add");
}

const std::vector<Reader>& readers() {
    static const std::vector<Reader> table = {
        {"parse_attached_devices", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return !f.shell && f.tool == "devices";
         }, check_device_list},
        {"getprop", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.shell && f.tool == "getprop" && f.operands.size() == 1;
         },
         check_property},
        {"parse_user_packages", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "pm" && f.verb == "list" && word_at(f.args, 0) == "packages";
         },
         check_package_list},
        {"query_pkg_installed", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "pm" && f.verb == "path" && f.args.size() == 1;
         },
         check_package_path},
        {"provider_owner_from_providers_dump",
         [](const Words& w) { return w == Words{"shell", "dumpsys", "package", "providers"}; }, check_providers_report},
        {"parse_installed_version_info, parse_requested_permissions",
         [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "dumpsys" && f.verb == "package" && f.args.size() == 1;
         },
         check_package_report},
        {"provider_owner_from_output",
         [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.service == "package" && (f.verb == "resolve-content-provider" || f.verb == "query-content-providers");
         },
         check_provider_command},
        {"parse_appop_mode", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "appops" && f.verb == "get" && f.args.size() == 2;
         },
         check_appop},
        {"settings get", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "settings" && f.verb == "get" && f.user.empty() && f.args.size() == 2;
         },
         check_setting},
        {"cmd -l", [](const Words& w) { return w == Words{"shell", "cmd", "-l"}; }, check_service_list},
        {"command -v", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "command" && f.verb == "-v" && f.args.size() == 1;
         },
         check_command_lookup},
        {"parse_appop_mode (every op of the package)", is_package_appops_read, check_package_appops},
        {"settings list", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "settings" && f.verb == "list" && f.user.empty() && f.args.size() == 1;
         },
         check_settings_list},
        {"cmd deviceidle whitelist",
         [](const Words& w) { return w == Words{"shell", "cmd", "deviceidle", "whitelist"}; }, check_idle_whitelist},
        {"_am_start_ok", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "am" && f.verb == "start";
         }, check_activity_start},
        {"_monkey_start_ok", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.shell && f.tool == "monkey";
         }, check_monkey_start},
        {"succeeded (exit status)", is_judged_by_status, check_exit_status},
    };
    return table;
}

const Reader* reader_for(const Words& words) {
    for (const auto& reader : readers()) {
        if (reader.takes(words)) return &reader;
    }
    return nullptr;
}

// ---- capabilities

// The enabled components of one settings list, from the capture.
std::vector<std::string> enabled_components(const UnitCapture& capture, const std::string& setting) {
    const auto* answer = find_answer(capture, shell({"settings", "get", "secure", setting}));
    if (answer == nullptr) return {};
    const auto set = parse_component_set(as_result(*answer));
    if (!set) return {};
    return {set->begin(), set->end()};
}

std::string package_of(const std::string& component) { return component.substr(0, component.find('/')); }

// The reads the probe sends for each capability row, which the row is judged
// on (besides the package reports the services row asks for after them, and
// the framed session).
std::vector<Words> capability_reads(std::string_view id) {
    std::vector<Words> reads;
    if (id == "device") {
        reads = {{"devices", "-l"}, shell({"getprop", "ro.build.version.release"}),
                 shell({"getprop", "ro.build.version.sdk"})};
    } else if (id == "package_list") {
        reads = {shell({"pm", "list", "packages"}), shell({"pm", "list", "packages", "-3"})};
    } else if (id == "package_path") {
        for (const auto& package : PLATFORM_PACKAGES) reads.push_back(shell({"pm", "path", package}));
    } else if (id == "package_versions") {
        for (const auto& package : {std::string("android"), CORVANE_MAIN_PKG, CORVANE_LINK_PKG}) {
            reads.push_back(shell({"pm", "path", package}));
            reads.push_back(shell({"dumpsys", "package", package}));
        }
    } else if (id == "permissions") {
        for (const auto& package : PLATFORM_PACKAGES) reads.push_back(shell({"dumpsys", "package", package}));
    } else if (id == "services") {
        for (const auto& setting : {ENABLED_ACCESSIBILITY_SERVICES, ENABLED_NOTIFICATION_LISTENERS}) {
            reads.push_back(shell({"settings", "get", "secure", setting}));
        }
    } else if (id == "provider_owner") {
        reads = provider_owner_commands(CORVANE_APPSTORE_AUTHORITY);
    } else if (id == "appops") {
        for (const auto& op : appops_the_pass_sets()) reads.push_back(shell({"appops", "get", APPOPS_PACKAGE, op}));
    } else if (id == "settings") {
        for (const auto& [name_space, name] : settings_written_by_pass()) {
            reads.push_back(shell({"settings", "get", name_space, name}));
        }
    } else if (id == "notification_command") {
        reads = {shell({"cmd", "-l"})};
    } else if (id == "activity_start") {
        reads = {shell({"command", "-v", "am"}), shell({"command", "-v", "monkey"})};
    }
    return reads;
}

CapabilityCheck check(std::string id, std::string title) {
    CapabilityCheck result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.mark = "ok";
    return result;
}

CapabilityCheck& fail(CapabilityCheck& row, std::string reason, std::string consequence) {
    row.mark = "failure";
    row.reason = std::move(reason);
    row.consequence = std::move(consequence);
    return row;
}

CapabilityCheck& warn(CapabilityCheck& row, std::string reason, std::string consequence) {
    if (row.mark == "ok") row.mark = "warning";
    row.reason = std::move(reason);
    row.consequence = std::move(consequence);
    return row;
}

// Why a captured read is unusable, or empty.
std::string unread(const UnitCapture& capture, const CapturedCommand* command, const Words& words) {
    if (command == nullptr) return "не спрошено (" + joined(words) + ")";
    if (!answered(command)) return joined(words) + ": " + answer_summary(*command);
    const Reader* reader = reader_for(words);
    if (reader == nullptr) return {};
    const std::string why = reader->check(capture, *command);
    return why.empty() ? std::string() : joined(words) + ": " + why;
}

CapabilityCheck device_row(const UnitCapture& capture) {
    auto row = check("device", "Устройство и его свойства");
    for (const auto& words : capability_reads(row.id)) {
        if (const auto why = unread(capture, find_answer(capture, words), words); !why.empty()) {
            return fail(row, why, "без версии Android развёртывание не начнётся");
        }
    }
    row.reason = "Android " + capture.release + " (SDK " + std::to_string(capture.sdk) + ")" +
                 (capture.model.empty() ? "" : ", " + capture.model);
    return row;
}

CapabilityCheck package_list_row(const UnitCapture& capture) {
    auto row = check("package_list", "Список пакетов (pm list packages)");
    for (const auto& words : capability_reads(row.id)) {
        if (const auto why = unread(capture, find_answer(capture, words), words); !why.empty()) {
            return fail(row, why, "программа не увидит установленных приложений: выдача прав не пройдёт");
        }
    }
    const auto* user = find_answer(capture, shell({"pm", "list", "packages", "-3"}));
    row.reason = "пользовательских пакетов: " + std::to_string(parse_user_packages(as_result(*user).stdout_text).size());
    return row;
}

CapabilityCheck package_path_row(const UnitCapture& capture) {
    auto row = check("package_path", "Путь пакета (pm path)");
    for (const auto& words : capability_reads(row.id)) {
        if (const auto why = unread(capture, find_answer(capture, words), words); !why.empty()) {
            return fail(row, why, "программа не узнает, установлено ли приложение");
        }
    }
    if (!listed_installed(capture, "android")) {
        return fail(row, "pm path android не дал «package:»", "программа не узнает, установлено ли приложение");
    }
    row.reason = "«package:ПУТЬ» для установленных, отказ для отсутствующих";
    return row;
}

CapabilityCheck versions_row(const UnitCapture& capture) {
    auto row = check("package_versions", "Версии в отчёте пакета (dumpsys package)");
    std::vector<std::string> read;
    for (const auto& package : {std::string("android"), CORVANE_MAIN_PKG, CORVANE_LINK_PKG}) {
        const Words words = shell({"dumpsys", "package", package});
        const auto* answer = find_answer(capture, words);
        if (const auto why = unread(capture, answer, words); !why.empty()) {
            return fail(row, why, "без установленной версии правила обновления не работают: установка не пройдёт");
        }
        if (!listed_installed(capture, package)) continue;
        const auto version = parse_installed_version_info(package, combined_output(as_result(*answer)));
        read.push_back(package + " " + format_version_info(version));
    }
    row.reason = text::join(read, ", ");
    return row;
}

CapabilityCheck permissions_row(const UnitCapture& capture) {
    auto row = check("permissions", "Разрешения в отчёте пакета");
    std::size_t packages = 0;
    for (const auto& command : capture.commands) {
        if (command.input || command.words.size() != 4 || !words_start(command.words, {"shell", "dumpsys", "package"}) ||
            command.words[3] == "providers" || !answered(&command)) {
            continue;
        }
        const auto result = as_result(command);
        if (!text::contains(result.stdout_text, "requested permissions:")) continue;
        if (parse_requested_permissions(result.stdout_text).empty()) {
            return fail(row, joined(command.words) + ": раздел «requested permissions:» не прочитан",
                        "права из манифеста не будут выданы");
        }
        ++packages;
    }
    if (packages == 0) {
        return warn(row, "ни один прочитанный пакет не запрашивает разрешений: чтение не проверено",
                    "права выдаются по отчёту пакета, как обычно");
    }
    row.reason = "раздел «requested permissions:» прочитан, пакетов: " + std::to_string(packages);
    return row;
}

CapabilityCheck services_row(const UnitCapture& capture) {
    auto row = check("services", "Службы в отчёте пакета (проверка оверлея)");
    const std::vector<std::pair<std::string, std::string_view>> lists = {
        {ENABLED_ACCESSIBILITY_SERVICES, ACCESSIBILITY_SERVICE_INTERFACE},
        {ENABLED_NOTIFICATION_LISTENERS, NOTIFICATION_LISTENER_INTERFACE},
    };
    for (const auto& [setting, interface_name] : lists) {
        for (const auto& component : enabled_components(capture, setting)) {
            const std::string package = package_of(component);
            const auto* dump = find_answer(capture, shell({"dumpsys", "package", package}));
            if (!answered(dump) || dump->exit_status != 0) continue;
            const std::string out = as_result(*dump).stdout_text;
            const auto services = parse_declared_services(package, out, interface_name);
            const std::string wanted = _canonical_component(component);
            const bool found = std::any_of(services.begin(), services.end(),
                                           [&](const std::string& s) { return _canonical_component(s) == wanted; });
            if (!found) {
                return fail(row, "служба " + component + " включена, но в отчёте пакета не найдена",
                            "проверка службы оверлея сочтёт её отсутствующей: шаг оверлея завершится ошибкой");
            }
            const bool in_table = text::contains(out, "Service Resolver Table:");
            if (!in_table) {
                return warn(row, "служба " + component + " видна только в записях «Service [...]», без таблицы",
                            "программа читает и записи: проверка оверлея пройдёт");
            }
            row.reason = "служба " + component + " найдена в таблице служб";
            return row;
        }
    }
    return warn(row, "на устройстве нет включённых служб специальных возможностей и слушателей: чтение не проверено",
                "служба оверлея будет проверена после установки");
}

CapabilityCheck provider_row(const UnitCapture& capture) {
    auto row = check("provider_owner", "Владелец провайдера магазина");
    const auto commands = provider_owner_commands(CORVANE_APPSTORE_AUTHORITY);
    std::vector<std::string> routes;
    std::optional<std::string> owner;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto* answer = find_answer(capture, commands[i]);
        if (!answered(answer)) continue;
        const auto result = as_result(*answer);
        const bool last = i + 1 == commands.size();
        if (last) {
            if (result.exit_status != 0 || !has_provider_tables(result.stdout_text)) continue;
            routes.push_back("dumpsys package providers");
            if (!owner) owner = provider_owner_from_providers_dump(combined_output(result), CORVANE_APPSTORE_AUTHORITY);
        } else if (!is_unknown_command_answer(result)) {
            // The unit has the command; it answers a free authority with a refusal.
            routes.push_back("cmd package " + commands[i][3]);
            if (!owner && result.exit_status == 0) owner = provider_owner_from_output(combined_output(result));
        }
    }
    if (owner && *owner != CORVANE_MAIN_PKG) {
        return fail(row, CORVANE_APPSTORE_AUTHORITY + " занят пакетом " + *owner,
                    "Android откажет в установке основного приложения: удалите " + *owner + " вручную");
    }
    if (routes.empty()) {
        return warn(row, "ни один способ узнать владельца не ответил",
                    "конфликт провайдера будет виден только по ответу установки");
    }
    row.reason = "способы: " + text::join(routes, ", ") + "; провайдер " + (owner ? "у " + *owner : "свободен");
    if (std::find(routes.begin(), routes.end(), "dumpsys package providers") == routes.end()) {
        warn(row, row.reason + " (без отчёта dumpsys package providers)", "владелец читается командой производителя");
    }
    return row;
}

CapabilityCheck appops_row(const UnitCapture& capture) {
    auto row = check("appops", "App-ops (appops get/set)");
    std::vector<std::string> vendor_missing;
    std::vector<std::string> later_release;
    std::size_t known = 0;
    for (const auto& op : appops_the_pass_sets()) {
        const Words words = shell({"appops", "get", APPOPS_PACKAGE, op});
        const auto* answer = find_answer(capture, words);
        if (const auto why = unread(capture, answer, words); !why.empty()) {
            return fail(row, why, "режимы app-ops не прочитать: блокировка Wi‑Fi не проверит их");
        }
        if (!is_unknown_appop_answer(as_result(*answer))) {
            ++known;
            continue;
        }
        const auto first = APPOP_FIRST_LEVEL.find(op);
        if (first != APPOP_FIRST_LEVEL.end() && first->second <= capture.sdk) {
            vendor_missing.push_back(op);
        } else {
            later_release.push_back(op);
        }
    }
    row.reason = "известны: " + std::to_string(known);
    if (!later_release.empty()) {
        row.reason += "; нет в этой версии Android: " + text::join(later_release, ", ");
        row.consequence = "проход получит на них отказ и продолжит";
    }
    const bool wifi_missing = std::any_of(WIFI_LOCKDOWN_APPOPS.begin(), WIFI_LOCKDOWN_APPOPS.end(), [&](const auto& op) {
        return std::find(vendor_missing.begin(), vendor_missing.end(), op) != vendor_missing.end();
    });
    if (wifi_missing) {
        return fail(row, "сборка не знает app-op Wi‑Fi: " + text::join(vendor_missing, ", "),
                    "права на Wi‑Fi не закрыть для других приложений");
    }
    if (!vendor_missing.empty()) {
        return warn(row, row.reason + "; сборка производителя не знает: " + text::join(vendor_missing, ", "),
                    "эти app-ops не будут выданы; остальное продолжится");
    }
    return row;
}

CapabilityCheck settings_row(const UnitCapture& capture) {
    auto row = check("settings", "Настройки (settings get/put)");
    std::size_t unset = 0;
    const auto keys = settings_written_by_pass();
    for (const auto& [name_space, name] : keys) {
        const Words words = shell({"settings", "get", name_space, name});
        const auto* answer = find_answer(capture, words);
        if (const auto why = unread(capture, answer, words); !why.empty()) {
            return fail(row, why, "настройки не прочитать и не записать: выдача прав не пройдёт");
        }
        if (text::trim(as_result(*answer).stdout_text) == "null") ++unset;
    }
    row.reason = "прочитано ключей: " + std::to_string(keys.size()) + " (не заданы: " + std::to_string(unset) + ")";
    return row;
}

// The services `cmd -l` lists; none when the list was not read.
std::optional<std::set<std::string>> running_services(const UnitCapture& capture) {
    const Words words = shell({"cmd", "-l"});
    const auto* answer = find_answer(capture, words);
    if (!unread(capture, answer, words).empty()) return std::nullopt;
    std::set<std::string> names;
    const CommandResult result = as_result(*answer);  // the lines below view it
    const auto lines = text::split_lines(result.stdout_text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!text::trim(lines[i]).empty()) names.insert(std::string(text::trim(lines[i])));
    }
    return names;
}

CapabilityCheck notification_row(const UnitCapture& capture) {
    auto row = check("notification_command", "Слушатели уведомлений (cmd notification)");
    const auto services = running_services(capture);
    if (!services) {
        return warn(row, "список служб (cmd -l) не прочитан",
                    "слушатели записываются и в настройку enabled_notification_listeners");
    }
    if (!services->contains("notification")) {
        return warn(row, "службы notification нет в cmd -l",
                    "слушатели записываются только в настройку enabled_notification_listeners");
    }
    row.reason = "служба notification есть";
    return row;
}

// The marker of a framed session's script and how many commands it frames.
std::optional<std::pair<std::string, std::size_t>> script_frames(std::string_view script) {
    std::string marker;
    std::size_t count = 0;
    for (const auto line : text::split_lines(script)) {
        if (!line.starts_with("echo ")) continue;
        const auto rest = line.substr(5);
        const auto blank = rest.find(' ');
        if (blank == std::string_view::npos || rest.substr(blank).substr(0, 3) != " B ") continue;
        if (marker.empty()) marker = std::string(rest.substr(0, blank));
        if (rest.substr(0, blank) == marker) ++count;
    }
    if (marker.empty()) return std::nullopt;
    return std::make_pair(marker, count);
}

CapabilityCheck session_row(const UnitCapture& capture) {
    auto row = check("framed_session", "Несколько команд в одной сессии shell");
    for (const auto& command : capture.commands) {
        if (!command.input || command.words != Words{"shell"}) continue;
        const auto frames = script_frames(*command.input);
        if (!frames) continue;
        const auto answers = read_frames(frames->first, command.out, command.err, frames->second);
        if (answers.size() == frames->second) {
            row.reason = "ответы " + std::to_string(answers.size()) + " команд вернулись в рамках";
            return row;
        }
        return warn(row, "оболочка устройства не вернула рамки команд (" + std::to_string(answers.size()) + " из " +
                             std::to_string(frames->second) + ")",
                    "каждая команда пойдёт отдельным запуском adb: развёртывание медленнее");
    }
    return warn(row, "не проверено (PELLARO_PIPELINING=0)", "каждая команда пойдёт отдельным запуском adb");
}

CapabilityCheck start_row(const UnitCapture& capture) {
    auto row = check("activity_start", "Запуск приложений (am, monkey)");
    auto present = [&](const std::string& name) {
        const Words words = shell({"command", "-v", name});
        const auto* answer = find_answer(capture, words);
        return unread(capture, answer, words).empty() && answer->exit_status == 0;
    };
    if (!present("am")) {
        return fail(row, "команды am нет", "приложение не запустить, лаунчер не перезапустить");
    }
    if (!present("monkey")) {
        return warn(row, "команды monkey нет", "приложение запускается только через am start");
    }
    row.reason = "am и monkey есть";
    return row;
}

}  // namespace

std::vector<std::vector<std::string>> probe_commands() {
    std::vector<Words> commands = {{"devices", "-l"}};
    for (const auto& property : PROPERTIES) commands.push_back(shell({"getprop", property}));
    commands.push_back(shell({"pm", "list", "packages"}));
    commands.push_back(shell({"pm", "list", "packages", "-3"}));
    std::vector<std::string> packages = PLATFORM_PACKAGES;
    packages.push_back(CORVANE_MAIN_PKG);
    packages.push_back(CORVANE_LINK_PKG);
    for (const auto& package : packages) commands.push_back(shell({"pm", "path", package}));
    for (const auto& package : packages) commands.push_back(shell({"dumpsys", "package", package}));
    for (auto& command : provider_owner_commands(CORVANE_APPSTORE_AUTHORITY)) commands.push_back(std::move(command));
    for (const auto& op : appops_the_pass_sets()) commands.push_back(shell({"appops", "get", APPOPS_PACKAGE, op}));
    for (const auto& [name_space, name] : settings_written_by_pass()) {
        commands.push_back(shell({"settings", "get", name_space, name}));
    }
    commands.push_back(shell({"cmd", "-l"}));
    commands.push_back(shell({"command", "-v", "am"}));
    commands.push_back(shell({"command", "-v", "monkey"}));
    return commands;
}

std::vector<std::vector<std::string>> probe_followup_commands(const UnitCapture& capture) {
    std::vector<Words> commands;
    for (const auto& setting : {ENABLED_ACCESSIBILITY_SERVICES, ENABLED_NOTIFICATION_LISTENERS}) {
        for (const auto& component : enabled_components(capture, setting)) {
            Words words = shell({"dumpsys", "package", package_of(component)});
            if (find_answer(capture, words) == nullptr &&
                std::find(commands.begin(), commands.end(), words) == commands.end()) {
                commands.push_back(std::move(words));
            }
        }
    }
    return commands;
}

std::vector<std::vector<std::string>> probe_session_reads() {
    return {shell({"getprop", "ro.build.version.release"}), shell({"getprop", "ro.build.version.sdk"})};
}

std::vector<UnreadAnswer> unread_answers(const UnitCapture& capture) {
    std::vector<UnreadAnswer> unread_list;
    for (const auto& command : capture.commands) {
        if (command.input) continue;  // a framed session: judged as a capability, its commands stand alone too
        const Reader* reader = reader_for(command.words);
        if (reader == nullptr) {
            unread_list.push_back({joined(command.words), "no reader", "the program has no reader for this command"});
            continue;
        }
        if (command.timed_out) {
            unread_list.push_back({joined(command.words), reader->name, "the unit did not answer in time"});
            continue;
        }
        if (auto why = reader->check(capture, command); !why.empty()) {
            unread_list.push_back({joined(command.words), reader->name, std::move(why)});
        }
    }
    return unread_list;
}

std::vector<CapabilityCheck> assess_capture(const UnitCapture& capture) {
    return {device_row(capture),   package_list_row(capture), package_path_row(capture), versions_row(capture),
            permissions_row(capture), services_row(capture),  provider_row(capture),     appops_row(capture),
            settings_row(capture), notification_row(capture), session_row(capture),      start_row(capture)};
}

std::optional<VersionInfo> captured_installed_version(const UnitCapture& capture, const std::string& package) {
    // Read as the install reads it (get_installed_version_info): from the package report alone.
    const auto* report = find_answer(capture, shell({"dumpsys", "package", package}));
    if (!answered(report) || report->exit_status != 0) return std::nullopt;
    return parse_installed_version_info(package, combined_output(as_result(*report)));
}

std::string reader_for_command(const std::vector<std::string>& words) {
    const Reader* reader = reader_for(words);
    return reader == nullptr ? std::string() : reader->name;
}

bool capture_holds_capability(const UnitCapture& capture, const std::string& id) {
    if (id == "framed_session") {
        return std::any_of(capture.commands.begin(), capture.commands.end(),
                           [](const CapturedCommand& command) { return command.input.has_value(); });
    }
    const auto reads = capability_reads(id);
    if (reads.empty()) return false;
    const bool all_read = std::all_of(reads.begin(), reads.end(),
                                      [&](const Words& words) { return find_answer(capture, words) != nullptr; });
    // The services row also reads the package reports of the enabled services.
    return all_read && (id != "services" || probe_followup_commands(capture).empty());
}

bool deployment_expected(const std::vector<CapabilityCheck>& checks) {
    return std::none_of(checks.begin(), checks.end(), [](const CapabilityCheck& c) { return c.mark == "failure"; });
}

std::string mark_symbol(const std::string& mark) {
    if (mark == "ok") return "✅";
    if (mark == "warning") return "⚠️";
    return "❌";
}

}  // namespace installer
