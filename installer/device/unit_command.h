// What kind of command an adb call is: the one model that the plan, the
// record of writes, the kept reads and the probe ask. A command's words are
// as run_adb_command takes them ("shell", TOOL, ...; or adb's own verb).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// What a write changes on the unit.
enum class SubjectKind {
    setting,     // a setting of a namespace
    appop,       // an app-op of a package (for a user)
    permission,  // a permission of a package (for a user)
    deviceidle,  // a package on the user's device-idle whitelist
    property,    // a system property ("setprop NAME VALUE")
};

// The kind's name in the reports' JSON ("setting", "appop", "permission", "deviceidle", "property").
std::string_view json_name(SubjectKind kind);

// The kind a report's JSON names; none for a name no kind has.
std::optional<SubjectKind> subject_kind_named(std::string_view name);

// One value a write changes: a setting, an app-op of a package (for a user),
// a permission of a package or a package's place on the device-idle whitelist.
struct ChangeSubject {
    SubjectKind kind = SubjectKind::setting;
    std::string name_space;  // a setting's namespace ("global", "secure", "system")
    std::string name;        // the setting's key, the app-op, the permission or the property
    std::string package;     // the app-op's or permission's package
    std::string user;        // the user the write named ("--user N"), empty when none
    auto operator<=>(const ChangeSubject&) const = default;
};

// What a command does to the unit.
enum class CommandEffect {
    read,       // only reads the unit (or asks adb itself)
    kept_read,  // a read whose answer an action keeps (see kept_reads.h)
    write,      // changes a value the program records (see `subject`)
    install,    // "pm install"
    removal,    // "pm uninstall"
    start,      // starts an activity by its component ("am start -n")
    other,      // changes something no read here tells (a copy, a stop, a property, ...)
};

struct UnitCommandForm {
    bool shell = false;     // an "adb shell" command
    std::string tool;       // the shell's tool ("pm", "cmd", "settings", ...), else adb's own verb ("push")
    std::string service;    // cmd's service ("appops", "notification"); empty for other tools
    std::string verb;       // the tool's (or service's) verb; empty for a tool without one ("rm", "getprop")
    std::string user;       // "--user N" wherever the form puts it (a listener's trailing number too)
    std::vector<std::string> args;      // the words after the verb, as they are
    std::vector<std::string> operands;  // the same with a leading "--user N" taken out
    CommandEffect effect = CommandEffect::other;
    std::optional<ChangeSubject> subject;  // for a write: what it changes
};

// Pure: the command's form.
UnitCommandForm classify(const std::vector<std::string>& words);

// Pure: whether the form only reads (a kept read included).
inline bool only_reads(const UnitCommandForm& form) {
    return form.effect == CommandEffect::read || form.effect == CommandEffect::kept_read;
}

// Pure: the word at `i` of a command (empty past its end).
std::string_view word_at(const std::vector<std::string>& words, std::size_t i);

}  // namespace installer
