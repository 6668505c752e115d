#include "installer/changes/plan_mode.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "installer/changes/write_record.h"
#include "installer/device/adb.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/device/unit_command.h"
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

void Planner::note_install(const PlannedInstall& install) {
    installing_now_ = install.package;
    plan.installs.push_back(install);
}

namespace {

// What the planner asks the unit while it decides how the unit would answer.
struct Asking {
    Planner& planner;
    UnitFacts& facts;
    const std::function<std::optional<CommandResult>(const UnitCommand&)> read;

    ActionPlan& plan() const { return planner.plan; }

    bool installed(const std::string& package) const {
        // What the plan installs or removes, it knows; the rest the unit says.
        if (plan().apks.contains(package)) return true;
        if (plan().removed.contains(package)) return false;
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

    // The protection of a permission: the platform's records, else the
    // app's own (from its APK when the plan installs it, else from its
    // report); none when neither defines it.
    std::optional<std::string> protection(const std::string& permission,
                                          const std::map<std::string, std::string>& own) const {
        read_platform();
        const auto& platform = plan().platform_permissions;
        if (const auto found = platform.find(permission); found != platform.end()) return found->second;
        if (const auto found = own.find(permission); found != own.end()) return found->second;
        return std::nullopt;
    }

    GrantFacts grant_facts(const UnitCommandForm& form) const {
        GrantFacts grant;
        const Words& rest = form.operands;
        grant.operands = rest.size() >= 2;
        if (!grant.operands) return grant;
        grant.package = rest[0];
        const std::string& permission = rest[1];
        grant.installed = installed(grant.package);
        if (!grant.installed) return grant;
        if (const auto apk = plan().apks.find(grant.package); apk != plan().apks.end()) {
            // What the install leaves, from the APK's manifest.
            const PlannedInstall& install = apk->second;
            const ApkManifest manifest = install.manifest.value_or(ApkManifest{});
            grant.protection = protection(permission, manifest.declared_permissions);
            const auto runtime = install_grants(install, plan().platform_permissions).runtime;
            grant.runtime_listed = std::find(runtime.begin(), runtime.end(), permission) != runtime.end();
            const auto& requested = manifest.requested_permissions;
            grant.requested = std::find(requested.begin(), requested.end(), permission) != requested.end();
            return grant;
        }
        const auto report = read({"shell", "dumpsys", "package", grant.package});
        const std::string dump = report ? report->stdout_text : std::string();
        grant.protection = protection(permission, parse_permission_records(dump));
        grant.runtime_listed = parse_runtime_permissions(dump).contains(permission);
        grant.requested = parse_requested_permissions(dump).contains(permission);
        return grant;
    }

    AppopFacts appop_facts(const UnitCommandForm& form) const {
        AppopFacts appop;
        appop.through_cmd = form.tool == "cmd";
        if (appop.through_cmd) appop.service_runs = service_runs("appops");
        const Words& rest = form.operands;
        appop.operands = rest.size() >= 3;
        if (!appop.service_runs || !appop.operands) return appop;
        appop.package = rest[0];
        appop.op = rest[1];
        appop.mode = rest[2];
        appop.names_user = !form.user.empty();
        if (appop.names_user) appop.user_form_known = appops_user_form(appop.package);
        appop.op_known = op_known(appop.op);
        appop.installed = installed(appop.package);
        return appop;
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
            // The same reading of the answer as the run's record of a refused write.
            facts.appops_user_form =
                !(answer && answer->exit_status != 0 && refusal_kind_of(*answer) == RefusalReason::user_form_unknown);
        }
        return *facts.appops_user_form;
    }
};

// Which of Android's refusals the command meets; none when it goes through.
std::optional<Refusal> refusal_of(const Asking& ask, const UnitCommandForm& form) {
    if (form.tool == "pm" && (form.verb == "grant" || form.verb == "revoke")) {
        return grant_refusal(ask.grant_facts(form));
    }
    if ((form.tool == "appops" || form.service == "appops") && form.verb == "set") {
        return appop_refusal(ask.appop_facts(form));
    }
    if (form.tool != "cmd") return std::nullopt;
    if (form.service == "notification" && text::contains(form.verb, "allow_listener")) {
        ListenerFacts facts{ask.service_runs("notification"), std::string(word_at(form.args, 0)),
                            std::string(word_at(form.args, 1))};
        return listener_refusal(facts);
    }
    if (auto missing = service_refusal(form.service, ask.service_runs(form.service))) return missing;
    // Android's power service has no whitelist command (a vendor build may add
    // one, to the device-idle list the run has just written): the plan takes
    // Android's answer, the run's record the unit's.
    if (form.service == "power" && form.verb == "whitelist-add") {
        return Refusal{RefusalReason::command_unknown, "power whitelist-add"};
    }
    return std::nullopt;
}

// The planned answer to a refused write: a failure that says the plan's
// reason (no text of Android's: the plan's bookkeeping keeps the reason as a value).
CommandResult refused_answer(const Refusal& refusal) {
    const bool missing_service =
        refusal.reason == RefusalReason::no_service || refusal.reason == RefusalReason::no_appops_service;
    return {missing_service ? 20 : 255, "", refusal_words(refusal) + "\n"};
}

// What only the run can tell about a command that goes through.
std::string undecided_of(const UnitCommandForm& form) {
    if (form.effect == CommandEffect::install) {
        return "примет ли ГУ APK (подпись, место, проверка установок), скажет менеджер пакетов при установке";
    }
    if (form.effect == CommandEffect::start) {
        return "запустится ли приложение, скажет ГУ при запуске (если нет — следующее по списку)";
    }
    if (form.service == "power") return "есть не на всех прошивках: итог не проверяется";
    return {};
}

// An install over the installed app: the unit alone knows the installed app's
// signing key (the kit's APK tools do not read an APK's certificate), so both
// outcomes of the package manager's answer are named, as the run settles them.
std::string signer_outcome(const std::optional<bool>& standing_answer) {
    const std::string head = "подпись сверит менеджер пакетов при установке: если приложение на ГУ подписано "
                             "другим ключом — ";
    if (!standing_answer) return head + "спросит, удалить ли приложение и его данные";
    if (*standing_answer) return head + "удалит приложение и его данные и установит APK заново (--reinstall)";
    return head + "установка будет отклонена, версия на ГУ оставлена с данными (без --reinstall)";
}

// The answer the workflows' readers take for a command that goes through:
// the package manager's "Success", the activity manager's start line.
CommandResult answer_of(const UnitCommandForm& form) {
    if (form.effect == CommandEffect::install || form.effect == CommandEffect::removal) return {0, "Success\n", ""};
    if (form.effect == CommandEffect::start) {
        return {0, "Starting: Intent { cmp=" + std::string(word_at(form.args, 1)) + " }\n", ""};
    }
    return {0, "", ""};
}

}  // namespace

CommandResult Planner::hold_back(UnitSession& session, const Words& words) {
    const Asking ask{*this, *facts_, [&](const UnitCommand& read_words) { return read(session, read_words); }};
    const UnitCommandForm form = classify(words);
    PlannedCommand command{words, record_.steps.size(), {}, form.subject, {}, {}, {}, {}, {}, {}, {}, {}};
    const auto refusal = refusal_of(ask, form);
    CommandResult answer = refusal ? refused_answer(*refusal) : answer_of(form);
    if (refusal) {
        // What the build lacks is said so, with what it costs, as the run's record shows it.
        const RefusalClass kind = refusal_class(*refusal, release_level(session));
        command.refused = kind == RefusalClass::build_lacks ? lacking_words(*refusal) + " → " + lacking_cost(*refusal)
                                                            : refusal_words(*refusal);
        command.refusal = refusal;
        command.expected_refusal = kind == RefusalClass::expected;
    }
    if (command.subject) {
        const auto planned_apk = plan.apks.find(command.subject->package);
        if (const auto known = plan.values.find(*command.subject); known != plan.values.end()) {
            command.now = known->second;
        } else if (command.subject->kind == SubjectKind::permission && planned_apk != plan.apks.end()) {
            // An app the plan installs holds what its install grants.
            ask.read_platform();
            command.now = planned_permission_value(planned_apk->second, plan.platform_permissions, command.subject->name);
        } else if (const auto now_read = read(session, value_read_words(*command.subject))) {
            command.now = value_from_answer(*command.subject, *now_read);
        }
        if (!refusal) {
            command.target = written_value(*command.subject, words, command.now);
            const bool idle_add = command.subject->kind == SubjectKind::deviceidle && words.back().front() == '+';
            if (idle_add && !ask.installed(command.subject->package)) {
                // The device-idle controller names an unknown package and lists nothing.
                command.target = command.now;
                answer = {0, "Unknown package: " + command.subject->package + "\n", ""};
            }
            if (command.target) plan.values[*command.subject] = *command.target;
        }
    }
    if (!refusal) command.undecided = undecided_of(form);
    if (form.effect == CommandEffect::removal) {
        const std::string& package = words.back();
        plan.removals.push_back({package, record_.steps.size(), {}});
        plan.removed.insert(package);
        plan.apks.erase(package);
        std::erase_if(plan.values, [&](const auto& entry) { return entry.first.package == package; });
    }
    if (form.effect == CommandEffect::install && !installing_now_.empty()) {
        const auto decided = std::find_if(plan.installs.rbegin(), plan.installs.rend(),
                                          [&](const PlannedInstall& install) { return install.package == installing_now_; });
        if (decided != plan.installs.rend()) {
            const std::string& package = decided->package;
            ask.read_platform();
            // What the install leaves: the APK's runtime permissions granted.
            std::map<std::string, std::optional<std::string>> before;
            const auto old_report = read(session, package_report_words(package));
            for (const auto& name : install_grants(*decided, plan.platform_permissions).runtime) {
                const ChangeSubject subject{SubjectKind::permission, "", name, package, ""};
                std::optional<std::string> now;
                if (old_report) now = value_from_answer(subject, *old_report);
                command.effects.push_back({subject, now, "granted"});
            }
            if (!installs_over(decided->decision)) {
                std::erase_if(plan.values, [&](const auto& entry) { return entry.first.package == package; });
            } else {
                std::erase_if(plan.values,
                              [&](const auto& entry) { return entry.first.package == package && entry.first.kind == SubjectKind::permission; });
            }
            if (installs_over(decided->decision)) command.undecided = signer_outcome(session.standing_answer);
            plan.removed.erase(package);
            plan.apks[package] = *decided;
            if (!installs_over(decided->decision)) plan.installing.insert(package);
        }
        installing_now_.clear();
    }
    command.after_install_of = touched_install(plan, words);
    plan.commands.push_back(std::move(command));
    return answer;
}

Planner* planner_of(UnitSession& session) { return dynamic_cast<Planner*>(session.gate); }

const Planner* planner_of(const UnitSession& session) { return dynamic_cast<const Planner*>(session.gate); }

}  // namespace installer