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

#include <optional>
#include <string>
#include <vector>

#include "installer/common.h"

namespace installer {

struct ChangeSubject {
    std::string kind;        // "setting", "appop", "permission" or "deviceidle" (the user's whitelist)
    std::string name_space;  // a setting's namespace ("global", "secure", "system")
    std::string name;        // the setting's key, the app-op or the permission
    std::string package;     // the app-op's or permission's package
    std::string user;        // the user the write named ("--user N"), empty when none
    auto operator<=>(const ChangeSubject&) const = default;
};

// One write as it was made, with the value it replaced.
struct RecordedWrite {
    std::vector<std::string> words;     // as run_adb_command takes them
    ChangeSubject subject;
    std::optional<std::string> before;  // none: the value could not be read
    bool ok = false;                    // the write succeeded
};

// A changed value: as it was before the first write to it, and as the run left it.
struct ChangedValue {
    ChangeSubject subject;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool written = false;  // some write to it succeeded (a refused one changed nothing)
};

// Pure: what the write changes; none for a command that changes nothing
// recorded (a read, an install, a start, ...).
std::optional<ChangeSubject> subject_of_write(const std::vector<std::string>& words);

// Pure: the read that shows the subject's value (with the values of its
// neighbours: a namespace's settings, a package's app-ops or permissions).
std::vector<std::string> value_read_words(const ChangeSubject& subject);

// Pure: the value in that read's answer: a setting's value ("null" when it is
// unset), an app-op's mode ("default" for the platform's default), a
// permission's "granted" or "revoked", a package's "listed" or "not listed"
// on the device-idle whitelist; none when the answer does not say.
std::optional<std::string> value_from_answer(const ChangeSubject& subject, const CommandResult& answer);

// Pure: the write that gives the subject this value.
std::vector<std::string> restore_words(const ChangeSubject& subject, const std::string& value);

// "secure enabled_accessibility_services", "appops com.x WIFI_SCAN", "com.x android.permission.CAMERA".
std::string describe_subject(const ChangeSubject& subject);

// Pure: each subject once, in the order first written, with its value before
// the first write; `after` is left to the caller.
std::vector<ChangedValue> changed_values(const std::vector<RecordedWrite>& writes);

// Pure: whether a permission line of a package report ("NAME: granted=true")
// says the permission is granted; false when the report does not list it.
bool permission_granted(std::string_view dump_stdout, std::string_view permission);

}  // namespace installer
