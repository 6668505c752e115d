// This folder holds what a run changes on the unit: which value each write
// changes and how it is read and put back (here), the record mode that keeps
// every write with the value it replaced, the plan mode that holds every write
// back and shows it, and the undo that puts the values back.
//
// What the program's writes change on the unit and the values they replaced:
// a setting, an app-op of a package (for a user) or a permission of a package.
// Each write of a recorded action is preceded by the read of what it changes,
// and the action ends with a read of each changed value as the run left it,
// so that a later run can put the unit back (--undo) where nobody else has
// changed it since.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/changes/refusal_rules.h"
#include "installer/common.h"
#include "installer/device/unit_command.h"

namespace installer {

// What a setting's value "null" stands for. `settings get` prints "null" for
// a setting that is not set, and the same for one that holds the
// 4-character text "null"; `settings list` shows "NAME=null" for both. A value
// read through them cannot tell the two apart.
enum class NullMeaning {
    unset,    // not set: put back with `settings delete` (a report without the mark reads so)
    text,     // the text "null": put back with `settings put`
    unknown,  // the unit's answer could not tell: put back as not set
};

// The meaning's name in the reports and the record ("unset", "text", "unknown").
std::string_view json_name(NullMeaning meaning);
// Pure: the meaning of that name; none for another text.
std::optional<NullMeaning> null_meaning_named(std::string_view name);

// Pure: what a setting's value as the settings command printed it tells of
// "null": unknown for "null"; none for any other value or subject.
std::optional<NullMeaning> null_meaning_read(const ChangeSubject& subject, const std::optional<std::string>& value);

// One write as it was made, with the value it replaced.
struct RecordedWrite {
    std::vector<std::string> words;     // as run_adb_command takes them
    ChangeSubject subject;
    std::optional<std::string> before;  // none: the value could not be read
    bool ok = false;                    // the write succeeded
    // False: the write went out and no answer came back (the unit left, a
    // time limit passed, Ctrl+C): it may have changed the value or not.
    bool answered = true;
    std::string reason = {};  // a refused write: the unit's own words for why
    // A refusal the unit is expected to give: what it was asked for does not
    // exist or cannot be changed on this build (a permission that is not a
    // runtime one of the app, an app-op or a form of a command the release lacks).
    bool expected = false;
    std::optional<RefusalReason> refusal = std::nullopt;  // a refusal's kind, when a rule names it
    // A refusal of what the release has and this build lacks (refusal_class):
    // neither expected nor a fault of the run; counted apart with its cost.
    bool lacking = false;
    // A setting whose value before is "null": what that stands for.
    std::optional<NullMeaning> before_null = std::nullopt;
};

// How the unit answered a write.
enum class WriteOutcome {
    done,     // it succeeded
    refused,  // a refusal the unit is expected to give, or one of what the build lacks
    failed,   // a refusal that should not happen
    unknown,  // sent, no answer
};

// The outcome's name in the reports' JSON ("done", "refused", "failed", "unknown").
std::string_view json_name(WriteOutcome outcome);

// Pure: how the unit answered the write.
WriteOutcome write_outcome(const RecordedWrite& write);

// Pure: the line of the unit's answer that says why a command was refused
// (the exception's or error's own line), or its exit status when none does.
std::string refusal_reason(const CommandResult& answer);

// Pure: the kind of the unit's refusal, read from what the unit printed (an
// exception's or error's words); none for one no rule names.
std::optional<RefusalReason> refusal_kind_of(const CommandResult& answer);

// Pure: whether the unit's refusal is one it is expected to give (see RecordedWrite::expected).
bool is_expected_refusal(const CommandResult& answer);

// How the unit answered the action's writes: counted once, shown on the
// console, in the report, in --json and on the several-units board.
struct WriteTally {
    int done = 0;
    int refused = 0;  // expected refusals
    int failed = 0;   // refusals that should not happen
    int unanswered = 0;
    int lacking = 0;  // refusals of what the release has and the build lacks (not among `refused`)
};

// Pure: the tally of the writes.
WriteTally tally_writes(const std::vector<RecordedWrite>& writes);

// "android.permission.CAMERA", "appops WIFI_SCAN", "settings secure x", "deviceidle whitelist".
std::string write_name(const ChangeSubject& subject);

// A changed value: as it was before the first write to it, and as the run left it.
struct ChangedValue {
    ChangeSubject subject;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool written = false;  // some write to it succeeded or went unanswered (a refused one changed nothing)
    // What the run's writes give it, from its value before: what the unit holds
    // when nothing else changed it since (none when that cannot be told).
    std::optional<std::string> wrote = std::nullopt;
    // A setting whose value before is "null": what that stands for (none: not set).
    std::optional<NullMeaning> before_null = std::nullopt;
};

// Pure: what the write changes; none for a command that changes nothing
// recorded (a read, an install, a start, ...). Switching Wi-Fi on or off
// ("svc wifi enable", "cmd wifi set-wifi-enabled enabled") changes the
// global setting wifi_on, where the unit keeps the switch.
std::optional<ChangeSubject> subject_of_write(const std::vector<std::string>& words);

// Pure: the read that shows the subject's value (with the values of its
// neighbours: a namespace's settings, a package's app-ops or permissions).
std::vector<std::string> value_read_words(const ChangeSubject& subject);

// Pure: the value in that read's answer: a setting's value ("null" when it is
// unset; none when the list may show it cut), an app-op's mode ("default" for the platform's default), a
// permission's "granted" or "revoked", a package's "listed" or "not listed"
// on the device-idle whitelist; none when the answer does not say.
std::optional<std::string> value_from_answer(const ChangeSubject& subject, const CommandResult& answer);

// A setting a namespace's list may show cut (setting_cut_in_list) is read
// alone.
// Pure: the read of a setting's value alone ("settings get NS NAME").
std::vector<std::string> value_read_alone_words(const ChangeSubject& subject);

// Pure: the value in that read's answer: what it printed without the line
// break `settings get` ends with; none when the read failed.
std::optional<std::string> value_from_alone_answer(const CommandResult& answer);

// Pure: the read of the subject alone, asked when the read of its neighbours
// (value_read_words) did not tell its value: "settings get NS KEY" for a
// setting; none for a subject that has no read of its own.
std::optional<std::vector<std::string>> single_read_words(const ChangeSubject& subject);

// Pure: the subject's value before a write, from the run's answers: the read
// of its neighbours when it tells, else the read of it alone (see
// single_read_words); none when neither tells.
std::optional<std::string> before_value(const ChangeSubject& subject, const std::optional<CommandResult>& listed,
                                        const std::optional<CommandResult>& alone);

// Pure: the warning that names the changed values whose value before is not
// known: "N значений нельзя будет вернуть: A, B".
std::string unrecoverable_warning(const std::vector<std::string>& names);

// Pure: the value a write gives its subject ("null" for a deleted setting),
// given its value now (a listener allowed by component joins the list the
// setting holds); none when that cannot be told.
std::optional<std::string> written_value(const ChangeSubject& subject, const std::vector<std::string>& words,
                                         const std::optional<std::string>& now);

// Pure: the write that gives the subject this value (Wi-Fi's switch is put
// back by switching Wi-Fi, which also keeps wifi_on); a setting's "null" is
// deleted unless `null_meaning` says it is the text "null".
std::vector<std::string> restore_words(const ChangeSubject& subject, const std::string& value,
                                       std::optional<NullMeaning> null_meaning = std::nullopt);

// Pure: the answer to a read of values (a setting, a namespace's list, a
// package's app-ops, the device-idle list) with the given values in place of
// what the unit answered: the unit's answer after those writes went through.
// Other reads come back as they are.
CommandResult with_values(const std::vector<std::string>& read, CommandResult answer,
                          const std::map<ChangeSubject, std::string>& values);

// "secure enabled_accessibility_services", "appops com.x WIFI_SCAN", "com.x android.permission.CAMERA".
std::string describe_subject(const ChangeSubject& subject);

// Pure: each subject once, in the order first written, with its value before
// the first write and what the writes gave it; `after` is left to the caller.
std::vector<ChangedValue> changed_values(const std::vector<RecordedWrite>& writes);

// Pure: whether a permission line of a package report ("NAME: granted=true")
// says the permission is granted; false when the report does not list it.
bool permission_granted(std::string_view dump_stdout, std::string_view permission);

}  // namespace installer
