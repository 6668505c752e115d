#include "installer/changes/plan_mode.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "installer/device/adb.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/device/unit_session.h"
#include "installer/text.h"

namespace installer {

using Words = std::vector<std::string>;

// What the plan learned from the unit to answer its writes as it would.
struct UnitFacts {
    std::optional<std::set<std::string>> services;  // `cmd -l`; none until read (or when it cannot be read)
    bool services_read = false;
    std::map<std::string, bool> op_known;           // by app-op name
    std::optional<bool> appops_user_form;            // "appops ... --user N" understood
};

namespace {

std::string base_level(std::string_view protection) { return std::string(protection.substr(0, protection.find('|'))); }

bool has_flag(std::string_view protection, std::string_view flag) {
    for (const auto part : text::split(protection, '|')) {
        if (part == flag) return true;
    }
    return false;
}

// The shell's report of an exception in a service's command, as the
// package manager's shell prints it.
CommandResult exception_answer(const std::string& exception) {
    return {255, "", "\nException occurred while executing:\n" + exception + "\n"};
}

CommandResult error_answer(const std::string& message) { return {255, "", "Error: " + message + "\n"}; }

bool is_package_manager(const Words& words, std::string_view verb) {
    return word_at(words, 1) == "pm" && word_at(words, 2) == verb;
}

// The words after "shell TOOL VERB" (after "shell cmd SERVICE VERB" for cmd),
// with a leading "--user N" taken out into `user`.
Words operands_after(const Words& words, std::size_t at, std::string* user = nullptr) {
    std::size_t from = at;
    if (word_at(words, from) == "--user") {
        if (user) *user = std::string(word_at(words, from + 1));
        from += 2;
    }
    return Words(words.begin() + static_cast<std::ptrdiff_t>(std::min(from, words.size())), words.end());
}

std::string dump_without_package(const std::string& package) {
    return "Dexopt state:\n  Unable to find package: " + package + "\n\nCompiler stats:\n  Unable to find package: " +
           package + "\n";
}

// A provider answer without the records of the removed apps: lines naming one
// of their components go, and an authority's block ("  [AUTHORITY]:" and the
// lines under it) whose provider is one of theirs.
std::string without_providers_of(const std::string& answer, const std::set<std::string>& removed) {
    const auto names_removed = [&](std::string_view line) {
        return std::any_of(removed.begin(), removed.end(), [&](const std::string& package) {
            return text::contains(line, package + "/") || text::trim(line) == package;
        });
    };
    const auto lines = text::split_lines(answer);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto trimmed = text::trim(line);
        if (trimmed.starts_with("[") && trimmed.ends_with("]:")) {
            const std::size_t indent = line.find_first_not_of(' ');
            std::size_t end = i + 1;
            bool theirs = false;
            while (end < lines.size() && !text::trim(lines[end]).empty() &&
                   lines[end].find_first_not_of(' ') > indent) {
                theirs = theirs || names_removed(lines[end]);
                ++end;
            }
            if (theirs) {
                i = end - 1;
                continue;
            }
        }
        if (names_removed(line)) continue;
        out.append(line).append("\n");
    }
    return out;
}

bool is_provider_read(const Words& words) {
    return (word_at(words, 1) == "cmd" && word_at(words, 2) == "package" &&
            (word_at(words, 3) == "resolve-content-provider" || word_at(words, 3) == "query-content-providers")) ||
           (word_at(words, 1) == "dumpsys" && word_at(words, 2) == "package" && word_at(words, 3) == "providers");
}

// The component of a service as Android lists it: the class written out in full.
std::string full_class(const std::string& package, const std::string& name) {
    if (name.starts_with(".")) return package + name;
    if (name.find('.') == std::string::npos) return package + "." + name;
    return name;
}

}  // namespace

bool changes_unit(const PlannedCommand& command) {
    if (!command.refused.empty()) return false;
    return !command.subject || !command.now || !command.target || *command.now != *command.target;
}

PlanCounts plan_counts(const ActionPlan& plan) {
    PlanCounts counts;
    std::map<ChangeSubject, std::pair<std::optional<std::string>, std::optional<std::string>>> ends;
    std::vector<ChangeSubject> order;
    for (const auto& command : plan.commands) {
        if (!command.refused.empty()) {
            if (command.subject) ++counts.refused;
            continue;
        }
        if (!command.subject) continue;
        if (!ends.contains(*command.subject)) {
            ends[*command.subject].first = command.now;
            order.push_back(*command.subject);
        }
        ends[*command.subject].second = command.target;
    }
    for (const auto& subject : order) {
        const auto& [first, last] = ends.at(subject);
        if (first && last && *first == *last) {
            ++counts.already;
        } else {
            ++counts.changes;
        }
    }
    counts.removals = static_cast<int>(plan.removals.size());
    return counts;
}

bool is_unit_read(const Words& words) {
    const std::string_view first = word_at(words, 0);
    if (first == "devices" || first == "version" || first == "get-state" || first == "get-serialno") return true;
    if (first != "shell" || words.size() < 2) return false;
    const std::string_view tool = words[1];
    const std::string_view verb = word_at(words, 2);
    if (tool == "getprop" || tool == "dumpsys" || tool == "id" || tool == "echo") return true;
    if (tool == "command") return verb == "-v";
    if (tool == "pm") return verb == "list" || verb == "path";
    if (tool == "settings") {
        const std::string_view after = word_at(words, after_user(words, 2));
        return after == "get" || after == "list";
    }
    if (tool == "appops") return verb == "get";
    if (tool != "cmd") return false;
    if (verb == "-l") return true;
    if (verb == "appops") return word_at(words, 3) == "get";
    if (verb == "package") {
        const std::string_view what = word_at(words, 3);
        return what == "resolve-content-provider" || what == "query-content-providers" || what == "list";
    }
    // "cmd deviceidle whitelist" alone lists; with "+P" or "-P" it changes the list.
    return verb == "deviceidle" && word_at(words, 3) == "whitelist" && words.size() == 4;
}

std::string planned_package_report(const PlannedInstall& install,
                                   const std::map<std::string, std::string>& platform_protections) {
    const std::string& p = install.package;
    const ApkManifest manifest = install.manifest.value_or(ApkManifest{});
    const auto protection = [&](const std::string& permission) -> std::optional<std::string> {
        if (const auto own = manifest.declared_permissions.find(permission); own != manifest.declared_permissions.end()) {
            return own->second;
        }
        if (const auto found = platform_protections.find(permission); found != platform_protections.end()) {
            return found->second;
        }
        return std::nullopt;
    };
    std::string out;
    // The services by intent action, as the resolver table lists them.
    std::map<std::string, std::vector<std::string>> by_action;
    for (const auto& service : manifest.services) {
        for (const auto& action : service.actions) by_action[action].push_back(full_class(p, service.name));
    }
    if (!by_action.empty()) {
        out += "Service Resolver Table:\n  Non-Data Actions:\n";
        for (const auto& [action, classes] : by_action) {
            out.append("      ").append(action).append(":\n");
            for (const auto& cls : classes) {
                out.append("        0 ").append(p).append("/").append(cls).append(" filter 0\n          Action: \"");
                out.append(action).append("\"\n");
            }
        }
        out += "\n";
    }
    // The permissions the app defines, as the permission service's records
    // of its source package (which the grants' lookup reads).
    if (!manifest.declared_permissions.empty()) {
        out += "Permissions:\n";
        for (const auto& [name, level] : manifest.declared_permissions) {
            out.append("  Permission [").append(name).append("] (0):\n    sourcePackage=").append(p).append("\n");
            out.append("    uid=0 gids=null type=0 prot=").append(level).append("\n");
        }
        out += "\n";
    }
    out += "Packages:\n  Package [" + p + "] (0):\n    userId=0\n    pkg=Package{0 " + p + "}\n";
    out += "    versionCode=" + (install.version_code ? std::to_string(*install.version_code) : std::string("0")) + "\n";
    out += "    versionName=" + install.version_name.value_or("") + "\n";
    if (!manifest.declared_permissions.empty()) {
        out += "    declared permissions:\n";
        for (const auto& [name, level] : manifest.declared_permissions) {
            out.append("      ").append(name).append(": prot=").append(level).append(", INSTALLED\n");
        }
    }
    std::vector<std::string> at_install;
    std::vector<std::string> runtime;
    if (!manifest.requested_permissions.empty()) {
        out += "    requested permissions:\n";
        for (const auto& permission : manifest.requested_permissions) {
            out += "      " + permission + "\n";
            const auto level = protection(permission);
            if (!level) continue;
            if (base_level(*level) == "dangerous") {
                runtime.push_back(permission);
            } else if (base_level(*level) == "normal") {
                at_install.push_back(permission);
            }
        }
    }
    if (!at_install.empty()) {
        out += "    install permissions:\n";
        for (const auto& permission : at_install) out += "      " + permission + ": granted=true\n";
    }
    out += "    User 0: ceDataInode=0 installed=true hidden=false suspended=false stopped=false notLaunched=false "
           "enabled=0 instant=false virtual=false\n";
    if (!runtime.empty()) {
        // "pm install -g" grants every runtime permission the manifest asks for.
        out += "      runtime permissions:\n";
        for (const auto& permission : runtime) out += "        " + permission + ": granted=true\n";
    }
    return out;
}

CommandResult as_planned(const ActionPlan& plan, const Words& words, CommandResult answer) {
    if (word_at(words, 0) != "shell") return answer;
    const std::string_view tool = word_at(words, 1);
    const auto planned_apk = [&](const std::string& package) -> const PlannedInstall* {
        const auto found = plan.apks.find(package);
        return found == plan.apks.end() ? nullptr : &found->second;
    };
    if (tool == "pm" && word_at(words, 2) == "path" && words.size() == 4) {
        if (planned_apk(words[3])) return {0, "package:/data/app/" + words[3] + "/base.apk\n", ""};
        if (plan.removed.contains(words[3])) return {1, "", ""};
        return answer;
    }
    const bool system_only = std::find(words.begin(), words.end(), "-s") != words.end();
    if (tool == "pm" && word_at(words, 2) == "list" && word_at(words, 3) == "packages" && !system_only &&
        answer.exit_status == 0) {
        std::string listed;
        const auto packages = parse_user_packages(answer.stdout_text);
        for (const auto& package : packages) {
            if (!plan.removed.contains(package)) listed += "package:" + package + "\n";
        }
        for (const auto& [package, install] : plan.apks) {
            if (std::find(packages.begin(), packages.end(), package) == packages.end()) {
                listed += "package:" + package + "\n";
            }
        }
        answer.stdout_text = listed;
        return answer;
    }
    if (tool == "dumpsys" && word_at(words, 2) == "package" && words.size() == 4 && !is_provider_read(words)) {
        if (const PlannedInstall* install = planned_apk(words[3])) {
            return {0, planned_package_report(*install, plan.platform_permissions), ""};
        }
        if (plan.removed.contains(words[3])) return {0, dump_without_package(words[3]), ""};
        return answer;
    }
    if (is_provider_read(words) && !plan.removed.empty()) {
        answer.stdout_text = without_providers_of(answer.stdout_text, plan.removed);
        return answer;
    }
    if (tool == "appops" && word_at(words, 2) == "get") {
        const Words rest = operands_after(words, 3);
        const std::string package = rest.empty() ? std::string() : rest.front();
        if (plan.removed.contains(package)) return error_answer("No UID for " + package + " in user 0");
        const PlannedInstall* install = planned_apk(package);
        if (install && install->decision != "update" && answer.exit_status != 0) {
            // A new app has every op at its default mode.
            answer = {0, "No operations.\n", ""};
        }
    }
    if (tool == "cmd" && word_at(words, 2) == "deviceidle" && words.size() == 4 && !plan.removed.empty()) {
        std::string listed;
        for (const auto line : text::split_lines(answer.stdout_text)) {
            const bool theirs = std::any_of(plan.removed.begin(), plan.removed.end(), [&](const std::string& package) {
                return text::contains(line, "," + package + ",");
            });
            if (!theirs && !line.empty()) listed.append(line).append("\n");
        }
        answer.stdout_text = listed;
    }
    return with_values(words, std::move(answer), plan.values);
}

std::string touched_install(const ActionPlan& plan, const Words& words) {
    for (const auto& package : plan.installing) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word == package || word == "+" + package || word == "-" + package ||
                text::contains(word, package + "/")) {
                return package;
            }
        }
    }
    return {};
}

Planner::Planner(const ActionRecord& record) : record_(record), facts_(std::make_unique<UnitFacts>()) {}
Planner::~Planner() = default;
Planner::Planner(Planner&&) noexcept = default;

std::optional<CommandResult> Planner::read(UnitSession& session, const UnitCommand& words) {
    std::optional<CommandResult> answer;
    if (is_kept_read(words)) {
        answer = read_kept_raw(session, words);
    } else {
        const GateOpen open(session);
        answer = run_adb_command(session, words);
    }
    if (answer) answer = as_planned(plan, words, std::move(*answer));
    return answer;
}

CommandResults Planner::run(UnitSession& session, const std::vector<UnitCommand>& commands) {
    CommandResults results;
    results.reserve(commands.size());
    for (const auto& words : commands) {
        if (is_unit_read(words)) {
            results.push_back(read(session, words));
        } else {
            results.emplace_back(hold_back(session, words));
        }
    }
    return results;
}

bool Planner::takes_pause(std::chrono::milliseconds pause, std::string_view why) {
    plan.pauses.push_back({record_.steps.size(), {}, pause.count(), std::string(why)});
    return true;
}

CommandResult Planner::seen(const UnitCommand& read, CommandResult answer) const {
    return as_planned(plan, read, std::move(answer));
}

void Planner::note_install(PlannedInstall install) {
    installing_now_ = install.package;
    plan.installs.push_back(std::move(install));
}

namespace {

// What the planner asks the unit while it decides how the unit would answer.
struct Asking {
    Planner& planner;
    UnitFacts& facts;
    const std::function<std::optional<CommandResult>(const UnitCommand&)> read;

    bool installed(const std::string& package) const {
        const auto answer = read({"shell", "pm", "path", package});
        return answer && answer->exit_status == 0 && text::contains(answer->stdout_text, "package:");
    }

    bool service_runs(const std::string& service) const {
        if (!facts.services_read) {
            facts.services_read = true;
            const auto answer = read({"shell", "cmd", "-l"});
            if (answer && answer->exit_status == 0) facts.services = parse_service_list(answer->stdout_text);
        }
        return !facts.services || facts.services->contains(service);
    }

    // The permissions the platform defines, from its report's records (read once).
    void read_platform() const {
        if (!planner.plan.platform_permissions.empty()) return;
        if (const auto answer = read({"shell", "dumpsys", "package", "android"}); succeeded(answer)) {
            planner.plan.platform_permissions = parse_permission_records(answer->stdout_text);
        }
    }

    // The protection of a permission: the platform's records, else those of
    // the package's own report; none when neither defines it.
    std::optional<std::string> protection(const std::string& permission, const std::string& report) const {
        read_platform();
        if (const auto found = planner.plan.platform_permissions.find(permission);
            found != planner.plan.platform_permissions.end()) {
            return found->second;
        }
        const auto own = parse_permission_records(report);
        if (const auto found = own.find(permission); found != own.end()) return found->second;
        return std::nullopt;
    }

    bool op_known(const std::string& op) const {
        if (const auto known = facts.op_known.find(op); known != facts.op_known.end()) return known->second;
        // The platform's own package has every op the release knows.
        const auto answer = read({"shell", "appops", "get", "android", op});
        const bool known = !(answer && answer->exit_status != 0 &&
                             text::contains(combined_output(*answer), "Unknown operation string"));
        facts.op_known[op] = known;
        return known;
    }

    bool appops_user_form(const std::string& package) const {
        if (!facts.appops_user_form) {
            const auto answer = read({"shell", "appops", "get", "--user", "0", package});
            facts.appops_user_form =
                !(answer && answer->exit_status != 0 && text::contains(combined_output(*answer), "Unknown option"));
        }
        return *facts.appops_user_form;
    }
};

struct Refusal {
    std::string reason;
    CommandResult answer;
};

std::optional<Refusal> refused_grant(const Asking& ask, const Words& words) {
    const Words rest = operands_after(words, 3);
    if (rest.size() < 2) return Refusal{"команда без пакета или разрешения", error_answer("no permission specified")};
    const std::string& package = rest[0];
    const std::string& permission = rest[1];
    if (!ask.installed(package)) {
        return Refusal{"приложение " + package + " не установлено",
                       exception_answer("java.lang.IllegalArgumentException: Unknown package: " + package)};
    }
    const auto report = ask.read({"shell", "dumpsys", "package", package});
    const std::string dump = report ? report->stdout_text : std::string();
    const auto level = ask.protection(permission, dump);
    const auto runtime_listed = parse_runtime_permissions(dump);
    if (!level && !runtime_listed.contains(permission)) {
        return Refusal{"разрешение не определено в этой версии Android",
                       exception_answer("java.lang.IllegalArgumentException: Unknown permission: " + permission)};
    }
    if (!parse_requested_permissions(dump).contains(permission)) {
        return Refusal{"приложение его не запрашивает",
                       exception_answer("java.lang.SecurityException: Package " + package +
                                        " has not requested permission " + permission)};
    }
    const bool changeable = runtime_listed.contains(permission) ||
                            (level && (base_level(*level) == "dangerous" || has_flag(*level, "development")));
    if (!changeable) {
        return Refusal{"не runtime-разрешение (" + level.value_or("?") + "): даётся при установке или системным "
                       "приложениям",
                       exception_answer("java.lang.SecurityException: Permission " + permission + " requested by " +
                                        package + " is not a changeable permission type")};
    }
    return std::nullopt;
}

std::optional<Refusal> refused_appop(const Asking& ask, const Words& words) {
    const bool through_cmd = word_at(words, 1) == "cmd";
    if (through_cmd && !ask.service_runs("appops")) {
        return Refusal{"на устройстве нет службы appops для cmd", {20, "", "cmd: Can't find service: appops\n"}};
    }
    std::string user;
    const Words rest = operands_after(words, through_cmd ? 4 : 3, &user);
    if (rest.size() < 3) return Refusal{"команда без пакета, операции или режима", error_answer("Mode not specified.")};
    const std::string& package = rest[0];
    if (!user.empty() && !ask.appops_user_form(package)) {
        return Refusal{"appops на этом устройстве не знает параметра --user", error_answer("Unknown option: --user")};
    }
    if (!ask.op_known(rest[1])) {
        return Refusal{"операции " + rest[1] + " нет в этой версии Android",
                       error_answer("Unknown operation string: " + rest[1])};
    }
    if (!ask.installed(package)) {
        return Refusal{"приложение " + package + " не установлено", error_answer("No UID for " + package + " in user 0")};
    }
    static const std::set<std::string> MODES = {"allow", "ignore", "deny", "default", "foreground"};
    if (!MODES.contains(rest[2])) return Refusal{"неизвестный режим " + rest[2], error_answer("Mode " + rest[2] + " is not valid")};
    return std::nullopt;
}

std::optional<Refusal> refused_listener(const Asking& ask, const Words& words) {
    if (!ask.service_runs("notification")) {
        return Refusal{"на устройстве нет службы notification", {20, "", "cmd: Can't find service: notification\n"}};
    }
    // The component comes first ("--user 0" in its place is no component),
    // then an optional user number.
    const std::string_view component = word_at(words, 4);
    if (component.find('/') == std::string_view::npos || component.front() == '/' || component.back() == '/') {
        return Refusal{"служба уведомлений ждёт имя компонента первым", {255, "Invalid listener - must be a ComponentName\n", ""}};
    }
    const std::string_view user = word_at(words, 5);
    if (!user.empty() && user.find_first_not_of("0123456789") != std::string_view::npos) {
        return Refusal{"номер пользователя не число",
                       exception_answer("java.lang.NumberFormatException: For input string: \"" + std::string(user) + "\"")};
    }
    return std::nullopt;
}

// How the unit would refuse the command; none when it goes through.
std::optional<Refusal> refusal_of(const Asking& ask, const Words& words) {
    const std::string_view tool = word_at(words, 1);
    if (tool == "pm" && (word_at(words, 2) == "grant" || word_at(words, 2) == "revoke")) return refused_grant(ask, words);
    if ((tool == "appops" && word_at(words, 2) == "set") ||
        (tool == "cmd" && word_at(words, 2) == "appops" && word_at(words, 3) == "set")) {
        return refused_appop(ask, words);
    }
    if (tool != "cmd") return std::nullopt;
    const std::string service(word_at(words, 2));
    if (service == "notification" && text::contains(word_at(words, 3), "allow_listener")) {
        return refused_listener(ask, words);
    }
    if (!ask.service_runs(service)) {
        return Refusal{"на устройстве нет службы " + service, {20, "", "cmd: Can't find service: " + service + "\n"}};
    }
    return std::nullopt;
}

// What only the run can tell about a command that goes through.
std::string undecided_of(const Words& words) {
    if (is_package_manager(words, "install")) {
        return "примет ли устройство APK (подпись, место, проверка установок), скажет менеджер пакетов при установке";
    }
    if (word_at(words, 1) == "am" && word_at(words, 2) == "start" && word_at(words, 3) == "-n") {
        return "запустится ли приложение, скажет устройство при запуске (если нет — следующее по списку)";
    }
    if (word_at(words, 1) == "cmd" && word_at(words, 2) == "power") {
        return "есть не на всех прошивках: итог не проверяется";
    }
    return {};
}

CommandResult answer_of(const Words& words) {
    if (is_package_manager(words, "install") || is_package_manager(words, "uninstall")) return {0, "Success\n", ""};
    if (word_at(words, 1) == "am" && word_at(words, 2) == "start" && word_at(words, 3) == "-n") {
        return {0, "Starting: Intent { cmp=" + std::string(word_at(words, 4)) + " }\n", ""};
    }
    return {0, "", ""};
}

}  // namespace

CommandResult Planner::hold_back(UnitSession& session, const Words& words) {
    const Asking ask{*this, *facts_, [&](const UnitCommand& read_words) { return read(session, read_words); }};
    PlannedCommand command{words, record_.steps.size(), {}, subject_of_write(words), {}, {}, {}, {}, {}, {}};
    const auto refusal = refusal_of(ask, words);
    CommandResult answer = refusal ? refusal->answer : answer_of(words);
    if (refusal) command.refused = refusal->reason;
    if (command.subject) {
        if (const auto known = plan.values.find(*command.subject); known != plan.values.end()) {
            command.now = known->second;
        } else if (const auto now_read = read(session, value_read_words(*command.subject))) {
            command.now = value_from_answer(*command.subject, *now_read);
        }
        if (!refusal) {
            command.target = written_value(*command.subject, words, command.now);
            const bool idle_add = command.subject->kind == "deviceidle" && words.back().front() == '+';
            if (idle_add && !ask.installed(command.subject->package)) {
                // The device-idle controller names an unknown package and lists nothing.
                command.target = command.now;
                answer = {0, "Unknown package: " + command.subject->package + "\n", ""};
            }
            if (command.target) plan.values[*command.subject] = *command.target;
        }
    }
    if (!refusal) command.undecided = undecided_of(words);
    if (is_package_manager(words, "uninstall")) {
        const std::string& package = words.back();
        plan.removals.push_back({package, record_.steps.size(), {}});
        plan.removed.insert(package);
        plan.apks.erase(package);
        std::erase_if(plan.values, [&](const auto& entry) { return entry.first.package == package; });
    }
    if (is_package_manager(words, "install") && !installing_now_.empty()) {
        const auto decided = std::find_if(plan.installs.rbegin(), plan.installs.rend(),
                                          [&](const PlannedInstall& install) { return install.package == installing_now_; });
        if (decided != plan.installs.rend()) {
            const std::string& package = decided->package;
            ask.read_platform();
            // What the install leaves: the APK's report, its runtime permissions granted.
            std::map<std::string, std::optional<std::string>> before;
            const auto old_report = read(session, package_report_words(package));
            for (const auto& name : parse_runtime_permissions(planned_package_report(*decided, plan.platform_permissions))) {
                const ChangeSubject subject{"permission", "", name, package, ""};
                std::optional<std::string> now;
                if (old_report) now = value_from_answer(subject, *old_report);
                command.effects.push_back({subject, now, "granted"});
            }
            if (decided->decision != "update") {
                std::erase_if(plan.values, [&](const auto& entry) { return entry.first.package == package; });
            } else {
                std::erase_if(plan.values,
                              [&](const auto& entry) { return entry.first.package == package && entry.first.kind == "permission"; });
            }
            plan.removed.erase(package);
            plan.apks[package] = *decided;
            if (decided->decision != "update") plan.installing.insert(package);
        }
        installing_now_.clear();
    }
    command.after_install_of = touched_install(plan, words);
    plan.commands.push_back(std::move(command));
    return answer;
}

Planner* planner_of(UnitSession& session) { return dynamic_cast<Planner*>(session.gate); }

const Planner* planner_of(const UnitSession& session) { return dynamic_cast<const Planner*>(session.gate); }

void note_planned_install(UnitSession& session, PlannedInstall install) {
    if (Planner* planner = planner_of(session)) planner->note_install(std::move(install));
}

}  // namespace installer
