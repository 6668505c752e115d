#include "installer/device/unit_command.h"

#include <algorithm>
#include <array>
#include <utility>

namespace installer {

namespace {

using Words = std::vector<std::string>;

constexpr std::array<std::pair<SubjectKind, std::string_view>, 5> SUBJECT_KIND_NAMES = {{
    {SubjectKind::setting, "setting"},
    {SubjectKind::appop, "appop"},
    {SubjectKind::permission, "permission"},
    {SubjectKind::deviceidle, "deviceidle"},
    {SubjectKind::property, "property"},
}};

// The shell's tools whose first word (after an optional "--user N") is a verb.
bool has_verb(std::string_view tool) {
    return tool == "pm" || tool == "am" || tool == "appops" || tool == "settings" || tool == "svc" ||
           tool == "dumpsys" || tool == "command" || tool == "cmd";
}

// Wi-Fi's switch: "svc wifi enable|disable" and "cmd wifi set-wifi-enabled enabled|disabled".
bool is_wifi_switch(const UnitCommandForm& form) {
    if (form.tool == "svc" && form.verb == "wifi" && form.args.size() == 1) {
        return form.args[0] == "enable" || form.args[0] == "disable";
    }
    return form.tool == "cmd" && form.service == "wifi" && form.verb == "set-wifi-enabled" && form.args.size() == 1 &&
           (form.args[0] == "enabled" || form.args[0] == "disabled");
}

bool is_appops(const UnitCommandForm& form) {
    return form.tool == "appops" || (form.tool == "cmd" && form.service == "appops");
}

bool is_listener_verb(std::string_view verb) { return verb == "allow_listener" || verb == "disallow_listener"; }

std::optional<ChangeSubject> subject_of(const UnitCommandForm& form) {
    if (is_wifi_switch(form)) return ChangeSubject{SubjectKind::setting, "global", "wifi_on", "", ""};
    const Words& rest = form.operands;
    if (form.tool == "settings") {
        const bool put = form.verb == "put" && rest.size() >= 3;
        const bool deleted = form.verb == "delete" && rest.size() >= 2;
        if (!put && !deleted) return std::nullopt;
        return ChangeSubject{SubjectKind::setting, rest[0], rest[1], "", form.user};
    }
    if (is_appops(form)) {
        if (form.verb != "set" || rest.size() != 3) return std::nullopt;
        return ChangeSubject{SubjectKind::appop, "", rest[1], rest[0], form.user};
    }
    if (form.tool == "pm" && (form.verb == "grant" || form.verb == "revoke")) {
        if (rest.size() != 2) return std::nullopt;
        return ChangeSubject{SubjectKind::permission, "", rest[1], rest[0], form.user};
    }
    // "setprop NAME VALUE" sets a system property.
    if (form.tool == "setprop") {
        if (form.args.size() != 2) return std::nullopt;
        return ChangeSubject{SubjectKind::property, "", form.args[0], "", ""};
    }
    if (form.tool != "cmd") return std::nullopt;
    // The device-idle whitelist of apps the user allowed ("+P" adds, "-P" takes off).
    if (form.service == "deviceidle" && form.verb == "whitelist" && form.args.size() == 1) {
        const std::string& entry = form.args[0];
        if (entry.size() > 1 && (entry[0] == '+' || entry[0] == '-')) {
            return ChangeSubject{SubjectKind::deviceidle, "", "whitelist", entry.substr(1), ""};
        }
        return std::nullopt;
    }
    // A vendor's "cmd power whitelist-add P" adds to the same list: the power
    // whitelist is the device-idle controller's user whitelist.
    if (form.service == "power" && form.verb == "whitelist-add" && form.args.size() == 1) {
        return ChangeSubject{SubjectKind::deviceidle, "", "whitelist", form.args[0], ""};
    }
    // The notification manager keeps its allowed listeners in this setting.
    if (form.service == "notification" && is_listener_verb(form.verb)) {
        return ChangeSubject{SubjectKind::setting, "secure", "enabled_notification_listeners", "", ""};
    }
    return std::nullopt;
}

bool reads(const UnitCommandForm& form) {
    if (!form.shell) {
        return form.tool == "devices" || form.tool == "version" || form.tool == "get-state" ||
               form.tool == "get-serialno";
    }
    const std::string& tool = form.tool;
    const std::string& verb = form.verb;
    if (tool == "getprop" || tool == "dumpsys" || tool == "id" || tool == "echo") return true;
    if (tool == "command") return verb == "-v";
    if (tool == "pm") return verb == "list" || verb == "path";
    if (tool == "settings") return verb == "get" || verb == "list";
    if (tool == "appops") return verb == "get";
    if (tool != "cmd") return false;
    if (form.service.empty()) return verb == "-l";
    if (form.service == "appops") return verb == "get";
    if (form.service == "package") {
        return verb == "resolve-content-provider" || verb == "query-content-providers" || verb == "list";
    }
    // "cmd deviceidle whitelist" alone lists; with "+P" or "-P" it changes the list.
    return form.service == "deviceidle" && verb == "whitelist" && form.args.empty();
}

// The reads an action keeps, in the exact forms the program sends them.
bool kept(const UnitCommandForm& form, const Words& w) {
    const std::string& tool = form.tool;
    const std::size_t size = w.size();
    if (tool == "settings") {
        return form.user.empty() && ((size == 4 && form.verb == "list") || (size == 5 && form.verb == "get"));
    }
    if (tool == "getprop") return size == 3 && w[2].starts_with("ro.");
    if (tool == "dumpsys") return size == 4 && form.verb == "package";
    if (tool == "appops") return form.verb == "get" && (size == 4 || (size == 6 && w[3] == "--user"));
    if (tool == "pm") {
        return (size == 4 && form.verb == "path") ||
               (size == 5 && form.verb == "list" && w[3] == "packages" && w[4] == "-3");
    }
    if (tool != "cmd") return false;
    if (form.service.empty()) return size == 3 && form.verb == "-l";
    if (form.service == "deviceidle") return size == 4 && form.verb == "whitelist";
    return form.service == "package" && (form.verb == "resolve-content-provider" || form.verb == "query-content-providers");
}

CommandEffect effect_of(const UnitCommandForm& form, const Words& words) {
    if (reads(form)) return kept(form, words) ? CommandEffect::kept_read : CommandEffect::read;
    if (form.subject) return CommandEffect::write;
    if (form.tool == "pm" && form.verb == "install") return CommandEffect::install;
    if (form.tool == "pm" && form.verb == "uninstall") return CommandEffect::removal;
    if (form.tool == "am" && form.verb == "start" && !form.args.empty() && form.args[0] == "-n") {
        return CommandEffect::start;
    }
    return CommandEffect::other;
}

// "--user N" at `at`: taken into `user`, and the index after it.
std::size_t take_user(const Words& words, std::size_t at, std::string& user) {
    if (at + 1 < words.size() && words[at] == "--user") {
        user = words[at + 1];
        return at + 2;
    }
    return at;
}

}  // namespace

std::string_view json_name(SubjectKind kind) {
    for (const auto& [each, name] : SUBJECT_KIND_NAMES) {
        if (each == kind) return name;
    }
    return {};
}

std::optional<SubjectKind> subject_kind_named(std::string_view name) {
    for (const auto& [kind, each] : SUBJECT_KIND_NAMES) {
        if (each == name) return kind;
    }
    return std::nullopt;
}

std::string_view word_at(const Words& words, std::size_t i) { return i < words.size() ? words[i] : std::string_view(); }

UnitCommandForm classify(const Words& words) {
    UnitCommandForm form;
    if (words.empty()) return form;
    std::size_t at = 1;
    if (words[0] != "shell") {
        form.tool = words[0];
    } else {
        form.shell = true;
        form.tool = std::string(word_at(words, 1));
        at = 2;
        if (form.tool == "cmd" && at < words.size() && !words[at].starts_with("-")) form.service = words[at++];
        if (has_verb(form.tool)) {
            at = take_user(words, at, form.user);
            if (at < words.size()) form.verb = words[at++];
        }
    }
    form.args.assign(words.begin() + static_cast<std::ptrdiff_t>(std::min(at, words.size())), words.end());
    const std::size_t from = take_user(form.args, 0, form.user);
    form.operands.assign(form.args.begin() + static_cast<std::ptrdiff_t>(from), form.args.end());
    // "allow_listener COMPONENT [USER]": the user is the number after the component.
    if (form.service == "notification" && is_listener_verb(form.verb) && form.user.empty() && form.operands.size() >= 2) {
        form.user = form.operands[1];
    }
    form.subject = subject_of(form);
    form.effect = effect_of(form, words);
    return form;
}

}  // namespace installer
