/*
 * Builds the JSON reports and the one-line console texts from data the caller has already
 * gathered; nothing here talks to a unit or writes a file. report_object assembles the members,
 * using small converters that turn empty text or missing values into null, and grant_outcomes,
 * which sorts the recorded writes into failures, expected refusals and what the build lacks.
 * report_json and action_document_json turn its result into text for one unit or several.
 * failure_reason supplies the report's error member.
 */
#include "installer/actions/run_report.h"
#include "installer/actions/reboot_section.h"

#include <nlohmann/json.hpp>

#include "installer/text.h"

namespace installer {

namespace {

// A package without version info maps to null, while one with partial info keeps its object:
// {"version_code": null, "version_name": "1.2"}. Readers can thus tell the two apart. The plain
// json object sorts its keys, so packages come out by name and not in the order of the vector, and
// a repeated package keeps its last entry.
nlohmann::json versions_json(const std::vector<std::pair<std::string, std::optional<VersionInfo>>>& versions) {
    nlohmann::json packages = nlohmann::json::object();
    for (const auto& [package, info] : versions) {
        if (!info) {
            packages[package] = nullptr;
            continue;
        }
        nlohmann::json entry = nlohmann::json::object();
        entry["version_code"] = info->version_code ? nlohmann::json(*info->version_code) : nlohmann::json();
        entry["version_name"] = info->version_name ? nlohmann::json(*info->version_name) : nlohmann::json();
        packages[package] = entry;
    }
    return packages;
}

// A default-constructed json is null, so empty text is reported as not known rather than as "".
nlohmann::json text_or_null(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }

// The SDK level as the number getprop prints; null when the unit did not say.
nlohmann::json sdk_number(const std::string& sdk) {
    std::size_t end = 0;
    const auto number = text::read_digits(sdk, end);
    // The whole text must be digits: "30" gives the number 30, while "30x" leaves a character
    // unread and gives null.
    if (!number || end != sdk.size()) return nullptr;
    return *number;
}

}  // namespace

namespace {

// Adds the refusal to its group (same write and reason, and same package when
// `by_package`), or as a group of its own.
void add_grouped(std::vector<GrantFailure>& groups, GrantFailure refusal, bool by_package) {
    for (auto& group : groups) {
        if (group.grant != refusal.grant || group.reason != refusal.reason) continue;
        if (by_package && group.package != refusal.package) continue;
        // Once packages differ the name is blanked for good, as a named package never equals the
        // empty one. With by_package false, refusals for A, A and B end as one entry with no
        // package and a count of 3. The other fields stay those of the first refusal, and groups
        // keep the order in which they first appeared.
        if (group.package != refusal.package) group.package.clear();
        ++group.count;
        return;
    }
    groups.push_back(std::move(refusal));
}

}  // namespace

// Only failed and refused writes get an entry in a list. Writes with another outcome show up just
// through the tally, which is taken over the same writes.
GrantOutcomes grant_outcomes(const std::vector<RecordedWrite>& writes) {
    GrantOutcomes outcomes;
    outcomes.tally = tally_writes(writes);
    for (const auto& write : writes) {
        const WriteOutcome outcome = write_outcome(write);
        GrantFailure refused{write.subject.package, write_name(write.subject), write.reason};
        if (outcome == WriteOutcome::failed) {
            // The test of write.refusal guards its dereference below; a lacking write without one
            // is listed with the expected refusals.
            add_grouped(outcomes.failures, std::move(refused), true);
        } else if (outcome == WriteOutcome::refused && write.lacking && write.refusal) {
            // One cause whatever the form: the user a form names does not change what the build lacks.
            ChangeSubject subject = write.subject;
            subject.user.clear();
            refused.grant = write_name(subject);
            refused.cost = lacking_cost(refusal_of_write(*write.refusal, write.words));
            add_grouped(outcomes.lacking, std::move(refused), false);
        } else if (outcome == WriteOutcome::refused) {
            // Expected refusals are not grouped: a repeated one is listed each time, with its
            // count left at 1.
            outcomes.refusals.push_back(std::move(refused));
        }
    }
    return outcomes;
}

// The optional parts bring their own spacing, so an absent one leaves no gap: no package and a
// count of 3 give "   ✗ не выполнено: WRITE — REASON (×3)", and a count of 1 is not shown.
std::string grant_failure_line(const GrantFailure& failure) {
    const std::string package = failure.package.empty() ? std::string() : failure.package + " ";
    const std::string count = failure.count > 1 ? " (×" + std::to_string(failure.count) + ")" : std::string();
    const std::string cost = failure.cost.empty() ? std::string() : " → " + failure.cost;
    return "   ✗ не выполнено: " + package + failure.grant + " — " + failure.reason + count + cost;
}

// The first three counts are shown even at zero, the last two only above it: 5 done and nothing
// else gives "выполнено 5, ожидаемых отказов 0, ошибок 0".
std::string tally_text(const WriteTally& tally) {
    return "выполнено " + std::to_string(tally.done) + ", ожидаемых отказов " + std::to_string(tally.refused) +
           ", ошибок " + std::to_string(tally.failed) +
           (tally.unanswered > 0 ? ", без ответа " + std::to_string(tally.unanswered) : std::string()) +
           (tally.lacking > 0 ? ", не поддержано сборкой " + std::to_string(tally.lacking) : std::string());
}

std::string_view result_name(RunResult result) {
    switch (result) {
    case RunResult::success: return "success";
    case RunResult::failure: return "failure";
    case RunResult::unit_lost: return "unit lost";
    case RunResult::interrupted: return "interrupted";
    case RunResult::cancelled: return "cancelled";
    case RunResult::needs_attention: return "needs attention";
    }
    // A value outside the enumerators is named as a failure, never as a success.
    return "failure";
}

// The order of the checks is the order of precedence: what ended the program, the first step that
// failed by itself, not-ready warnings, other warnings, then a text for the result. An empty
// `result` equals none of the enumerators, so a report without one passes all the comparisons and
// can reach the last line.
std::string failure_reason(const RunReport& report) {
    if (report.result == RunResult::success) return {};
    const std::string see_transcript =
        "подробности в журнале" + (report.transcript.empty() ? std::string() : " " + report.transcript);
    if (!report.ended_by.empty()) return report.ended_by + " — " + see_transcript;
    // A step the ending cut short failed by it: the result says why.
    for (const auto& step : report.steps) {
        if (!step.ok && !step.cut) return "шаг «" + step_title(step.step) + "»: " + step.error;
    }
    std::vector<std::string> not_ready;
    for (const auto& warning : report.warnings) {
        // The prefix is cut from each warning and put back once in front of the joined rest, so
        // two warnings with the endings "a" and "b" read as the prefix followed by "a, b".
        if (warning.starts_with(NOT_READY_WARNING)) not_ready.push_back(warning.substr(NOT_READY_WARNING.size()));
    }
    if (!not_ready.empty()) return std::string(NOT_READY_WARNING) + text::join(not_ready, ", ");
    // A ready unit on which the run left something for a hand: the warnings say what.
    if (report.result == RunResult::needs_attention && !report.warnings.empty()) {
        return text::join(report.warnings, "; ");
    }
    if (report.result == RunResult::unit_lost) return "ГУ отключилось во время работы — подключите его и повторите";
    if (report.result == RunResult::interrupted) return "работа прервана — повторите действие, оно продолжит с того же места";
    if (report.result == RunResult::cancelled) return "ГУ не выбрано — укажите --serial";
    // Left for a failure that no step or warning explains, for needs_attention without warnings
    // and for a report with no result yet.
    return "действие не завершилось — " + see_transcript;
}

namespace {

// The members depend on the kind: a setting has a namespace and name, a property only a name, and
// the other kinds belong to a package and a user. A reader must look at "kind" before expecting
// any other member.
nlohmann::ordered_json subject_json(const ChangeSubject& subject) {
    nlohmann::ordered_json json = {{"kind", json_name(subject.kind)}};
    if (subject.kind == SubjectKind::setting) {
        json["namespace"] = subject.name_space;
        json["name"] = subject.name;
    } else if (subject.kind == SubjectKind::property) {
        json["name"] = subject.name;
    } else {
        json["package"] = subject.package;
        // An appop's name goes under "op" and that of the remaining kinds under "permission";
        // deviceidle gets neither, as the package alone names its subject.
        if (subject.kind != SubjectKind::deviceidle) json[subject.kind == SubjectKind::appop ? "op" : "permission"] = subject.name;
        json["user"] = text_or_null(subject.user);
    }
    return json;
}

// Unlike text_or_null, this keeps an empty string as "": a value known to be empty stays distinct
// from one that is not known, which becomes null.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

// What the run changed: each write in order with the value it replaced, and
// each value before the run and as the run left it (what --undo puts back).
nlohmann::ordered_json changes_json(const RunReport& report) {
    nlohmann::ordered_json writes = nlohmann::ordered_json::array();
    for (const auto& write : report.writes) {
        writes.push_back({{"command", text::join(write.words, " ")},
                          {"subject", subject_json(write.subject)},
                          {"before", optional_text(write.before)},
                          {"ok", write.ok},
                          {"outcome", json_name(write_outcome(write))}});
        // The member is added only when there is a meaning to tell, so its absence says nothing
        // was recorded. back() is the entry pushed just above.
        if (write.before_null) writes.back()["before_null"] = json_name(*write.before_null);
    }
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (const auto& value : report.changed) {
        if (!value.written) continue;  // every write to it was refused: nothing to put back
        values.push_back({{"subject", subject_json(value.subject)},
                          {"before", optional_text(value.before)},
                          {"after", optional_text(value.after)},
                          {"wrote", optional_text(value.wrote)}});
        if (value.before_null) values.back()["before_null"] = json_name(*value.before_null);
    }
    return {{"writes", writes}, {"values", values}};
}

// What a planned action would do: each APK's install decision, each command
// in order with its step and, for a value it changes, the value now and the
// one it gives; the pauses it would make.
nlohmann::ordered_json plan_json(const ActionPlan& plan) {
    nlohmann::ordered_json installs = nlohmann::ordered_json::array();
    for (const auto& install : plan.installs) {
        installs.push_back({{"file", install.file}, {"package", install.package}, {"installed", install.installed},
                            {"apk", install.apk}, {"decision", json_name(install.decision)}});
    }
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    for (const auto& command : plan.commands) {
        nlohmann::ordered_json effects = nlohmann::ordered_json::array();
        for (const auto& effect : command.effects) {
            effects.push_back({{"subject", subject_json(effect.subject)},
                               {"now", optional_text(effect.now)},
                               {"target", effect.target}});
            // null_meaning_read decides from the subject and the current value whether a note is
            // due; without one the effect has no "now_null" member.
            if (const auto meaning = null_meaning_read(effect.subject, effect.now)) {
                effects.back()["now_null"] = json_name(*meaning);
            }
        }
        // Members that do not apply to a command stay in place as null, so every entry has the
        // same ones. The exception is "now_null", which is added afterwards when it applies.
        commands.push_back({{"step", text_or_null(command.step_name)},
                            {"command", text::join(command.words, " ")},
                            {"subject", command.subject ? subject_json(*command.subject) : nlohmann::ordered_json()},
                            {"now", optional_text(command.now)},
                            {"target", optional_text(command.target)},
                            {"changes", changes_unit(command)},
                            {"after_install_of", text_or_null(command.after_install_of)},
                            {"refused", text_or_null(command.refused)},
                            {"undecided", text_or_null(command.undecided)},
                            {"effects", effects}});
        // A setting that reads "null" now: the unit's answer cannot tell unset from the text "null".
        if (const auto meaning = command.subject ? null_meaning_read(*command.subject, command.now) : std::nullopt) {
            commands.back()["now_null"] = json_name(*meaning);
        }
    }
    nlohmann::ordered_json removals = nlohmann::ordered_json::array();
    for (const auto& removal : plan.removals) {
        removals.push_back({{"step", text_or_null(removal.step_name)}, {"package", removal.package}});
    }
    // The summary numbers are counted by plan_counts from the plan itself, not from the arrays
    // built here.
    const PlanCounts counts = plan_counts(plan);
    nlohmann::ordered_json pauses = nlohmann::ordered_json::array();
    for (const auto& pause : plan.pauses) {
        // Division by a double keeps the fraction: 1500 milliseconds become 1.5 seconds.
        pauses.push_back({{"step", text_or_null(pause.step_name)},
                          {"seconds", static_cast<double>(pause.milliseconds) / 1000.0},
                          {"why", pause.why}});
    }
    return {{"installs", installs},
            {"installing", plan.installing},
            {"removals", removals},
            {"commands", commands},
            {"pauses", pauses},
            {"summary",
             {{"changes", counts.changes},
              {"already", counts.already},
              {"refused", counts.refused},
              {"removals", counts.removals}}}};
}

}  // namespace

nlohmann::ordered_json report_object(const RunReport& report) {
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const auto& step : report.steps) {
        nlohmann::ordered_json entry = {{"step", step.step}, {"ok", step.ok},
                                        {"duration_seconds", step.duration_seconds}};
        // Only a failed step has an "error" member; for one that went well the member is absent,
        // not null.
        if (!step.ok) entry["error"] = step.error;
        steps.push_back(std::move(entry));
    }
    const GrantOutcomes grants = grant_outcomes(report.writes);
    // Grouped lists say how many each entry stands for; those of the build, what they cost.
    const auto listed = [](const std::vector<GrantFailure>& refusals, bool counted) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& refusal : refusals) {
            nlohmann::ordered_json entry = {{"package", text_or_null(refusal.package)}, {"grant", refusal.grant},
                                            {"reason", refusal.reason}};
            // The flag is false for the expected refusals, which are not grouped, so a count there
            // would say 1 each time.
            if (counted) entry["count"] = refusal.count;
            if (!refusal.cost.empty()) entry["cost"] = refusal.cost;
            list.push_back(std::move(entry));
        }
        return list;
    };
    nlohmann::ordered_json json;
    json["schema_version"] = REPORT_SCHEMA_VERSION;
    json["program_version"] = PELLARO_VERSION;
    json["action"] = report.action;
    json["unit"] = {{"serial", text_or_null(report.serial)},
                    {"model", text_or_null(report.model)},
                    {"android_release", text_or_null(report.android_release)},
                    {"sdk", sdk_number(report.sdk)}};
    // Added to the object made above, and only when there is a state to tell, so a reader must
    // allow for its absence.
    if (!report.adb_state.empty()) json["unit"]["adb_state"] = report.adb_state;
    const UnitIdentity& identity = report.identity;
    // Any one of serialno, model or fingerprint brings the whole identity object, with null for
    // the fields not known. A release or SDK level alone does not.
    if (!identity.serialno.empty() || !identity.model.empty() || !identity.fingerprint.empty()) {
        json["unit"]["identity"] = {{"serialno", text_or_null(identity.serialno)},
                                    {"model", text_or_null(identity.model)},
                                    {"android_release", text_or_null(identity.release)},
                                    {"sdk", sdk_number(identity.sdk)},
                                    {"fingerprint", text_or_null(identity.fingerprint)}};
    }
    json["started_at"] = report.started_at;
    json["duration_seconds"] = report.duration_seconds;
    json["suite_before"] = versions_json(report.suite_before);
    json["suite_after"] = versions_json(report.suite_after);
    json["steps"] = steps;
    json["warnings"] = report.warnings;
    // The numbers come from the tally and the lists from the grouping, so a list can be shorter
    // than its number: three identical failures are one entry with a count of 3. "lacking" is the
    // number, "lacks" its list.
    json["grants"] = {{"done", grants.tally.done},
                      {"refused", grants.tally.refused},
                      {"failed", grants.tally.failed},
                      {"unanswered", grants.tally.unanswered},
                      {"failures", listed(grants.failures, true)},
                      {"refusals", listed(grants.refusals, false)},
                      {"lacking", grants.tally.lacking},
                      {"lacks", listed(grants.lacking, true)}};
    json["changes"] = changes_json(report);
    if (report.plan) json["plan"] = plan_json(*report.plan);
    if (report.probe) {
        nlohmann::ordered_json capabilities = nlohmann::ordered_json::array();
        // Starts true and is turned off by any check marked as a failure; other marks leave it as
        // it is. An empty table would keep it true, which is why the result below also asks for at
        // least one check.
        bool expected = true;
        for (const auto& check : report.capabilities) {
            capabilities.push_back({{"capability", check.id},
                                    {"title", check.title},
                                    {"mark", mark_json_name(check.mark)},
                                    {"reason", check.reason},
                                    {"consequence", text_or_null(check.consequence)}});
            expected = expected && check.mark != CapabilityMark::failure;
        }
        json["probe"] = {{"deployment_expected", !report.capabilities.empty() && expected},
                         {"capabilities", capabilities}};
    }
    if (report.reboot) json["reboot"] = reboot_section_json(*report.reboot);
    // A report whose action has no result yet is written as a failure, which agrees with
    // failure_reason giving it a text.
    json["result"] = result_name(report.result.value_or(RunResult::failure));
    if (report.ending) json["ending"] = *report.ending;
    // On success failure_reason returns empty text, so the member is null.
    json["error"] = text_or_null(failure_reason(report));
    json["transcript"] = text_or_null(report.transcript);
    return json;
}

std::string report_json(const RunReport& report) {
    // Text the unit returned may hold broken UTF-8; it is replaced, not fatal.
    return report_object(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Each entry of "units" is the whole object report_object makes, with its own schema and program
// version, so it can be read like a single report. No reports give an empty array.
std::string action_document_json(const std::string& action, const std::vector<RunReport>& reports) {
    nlohmann::ordered_json units = nlohmann::ordered_json::array();
    for (const auto& report : reports) units.push_back(report_object(report));
    const nlohmann::ordered_json document = {{"schema_version", REPORT_SCHEMA_VERSION},
                                             {"program_version", PELLARO_VERSION},
                                             {"action", action},
                                             {"units", units}};
    // The library's default handler throws on invalid UTF-8, so without this argument one bad
    // string from one unit would lose the document for all of them.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace installer
