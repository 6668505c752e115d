#include "sim/applets/command_subjects.h"

#include <algorithm>

namespace headunit_applets {

namespace {

using Words = std::vector<std::string>;

constexpr const char* PACKAGES = "packages";
constexpr const char* ANY_PACKAGE = "package:*";
constexpr const char* LISTENERS = "setting:secure:enabled_notification_listeners";
constexpr const char* ACCESSIBILITY_SERVICES = "setting:secure:enabled_accessibility_services";
constexpr const char* WIFI_ON = "setting:global:wifi_on";
constexpr const char* DEVICEIDLE = "deviceidle";

bool is_option(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The words from `from` on without "--user N" among the options before the
// first operand (where the shell command handlers take it).
Words without_user(const Words& words, std::size_t from) {
    Words rest;
    bool options = true;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (options && words[i] == "--user") {
            ++i;
            continue;
        }
        options = options && is_option(words[i]);
        rest.push_back(words[i]);
    }
    return rest;
}

// The first word that is no option, or empty text.
std::string first_operand(const Words& words) {
    const auto found = std::find_if(words.begin(), words.end(), [](const std::string& word) { return !is_option(word); });
    return found == words.end() ? std::string() : *found;
}

std::string package_subject(const std::string& name) { return name.empty() ? ANY_PACKAGE : "package:" + name; }

// pm WORDS and cmd package WORDS.
CommandSubjects package_manager_subjects(const Words& args) {
    if (args.empty()) return {};
    const std::string& verb = args[0];
    const Words rest = without_user(args, 1);
    if (verb == "list") {
        if (!rest.empty() && (rest[0] == "packages" || rest[0] == "package")) return {{PACKAGES}, {}};
        return {};
    }
    if (verb == "path") return {{package_subject(first_operand(rest))}, {}};
    if (verb == "dump") {
        if (rest.empty()) return {{PACKAGES, ANY_PACKAGE}, {}};
        return {{package_subject(first_operand(rest))}, {}};
    }
    if (verb == "resolve-content-provider" || verb == "query-content-providers") return {{PACKAGES}, {}};
    if (verb == "install" || verb.starts_with("install-")) return {{}, {PACKAGES, ANY_PACKAGE}};
    // A removed package also leaves the settings lists and the whitelist.
    if (verb == "uninstall") return {{}, {PACKAGES, ANY_PACKAGE, LISTENERS, ACCESSIBILITY_SERVICES, DEVICEIDLE}};
    static const char* const PACKAGE_WRITES[] = {"grant",   "revoke",       "clear",
                                                 "enable",  "disable",      "disable-user",
                                                 "disable-until-used", "default-state", "suspend",
                                                 "unsuspend", "hide",       "unhide"};
    for (const char* write : PACKAGE_WRITES) {
        if (verb == write) return {{}, {package_subject(first_operand(rest))}};
    }
    return {};
}

// appops WORDS and cmd appops WORDS.
CommandSubjects app_ops_subjects(const Words& args) {
    if (args.empty()) return {};
    const std::string& verb = args[0];
    const std::string package = first_operand(without_user(args, 1));
    if (verb == "get") return {{package_subject(package)}, {}};
    if (verb == "query-op") return {{ANY_PACKAGE}, {}};
    if (verb == "set" || verb == "reset") return {{}, {package_subject(package)}};
    return {};
}

// settings WORDS and cmd settings WORDS.
CommandSubjects settings_subjects(const Words& args) {
    Words rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--user") ++i;
        else rest.push_back(args[i]);
    }
    if (rest.size() < 2) return {};
    const std::string& verb = rest[0];
    const std::string prefix = "setting:" + rest[1] + ":";
    const std::string one = rest.size() > 2 ? prefix + rest[2] : prefix + "*";
    if (verb == "get") return {{one}, {}};
    if (verb == "list") return {{prefix + "*"}, {}};
    if (verb == "put" || verb == "delete") return {{}, {one}};
    if (verb == "reset") return {{}, {prefix + "*"}};
    return {};
}

CommandSubjects notification_subjects(const Words& args) {
    std::string verb = args.empty() ? std::string() : args[0];
    std::replace(verb.begin(), verb.end(), '-', '_');  // the service reads both spellings
    if (verb == "allow_listener" || verb == "disallow_listener") return {{}, {LISTENERS}};
    return {{LISTENERS}, {}};
}

CommandSubjects deviceidle_subjects(const Words& args) {
    if (args.empty() || args[0] != "whitelist") return {};
    const bool changes = std::any_of(args.begin() + 1, args.end(), [](const std::string& word) {
        return !word.empty() && (word[0] == '+' || word[0] == '-');
    });
    if (changes) return {{}, {DEVICEIDLE}};
    return {{DEVICEIDLE}, {}};
}

CommandSubjects wifi_subjects(const Words& args) {
    if (args.empty()) return {};
    if (args[0] == "set-wifi-enabled") return {{}, {WIFI_ON}};
    if (args[0] == "status") return {{WIFI_ON}, {}};
    return {};
}

CommandSubjects dumpsys_subjects(const Words& args) {
    if (args.empty() || args[0] != "package") return {};
    CommandSubjects subjects;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "providers" || args[i] == "prov") return {{PACKAGES}, {}};
        if (args[i].find('.') != std::string::npos) subjects.reads.push_back(package_subject(args[i]));
    }
    if (subjects.reads.empty()) subjects.reads = {PACKAGES, ANY_PACKAGE};  // the whole report
    return subjects;
}

CommandSubjects service_command_subjects(const Words& args) {
    if (args.empty()) return {};
    const std::string& service = args[0];
    const Words rest(args.begin() + 1, args.end());
    if (service == "package") return package_manager_subjects(rest);
    if (service == "appops") return app_ops_subjects(rest);
    if (service == "settings") return settings_subjects(rest);
    if (service == "notification") return notification_subjects(rest);
    if (service == "deviceidle") return deviceidle_subjects(rest);
    if (service == "wifi") return wifi_subjects(rest);
    if (service == "power" && !rest.empty() && rest[0] == "whitelist-add") return {{}, {DEVICEIDLE}};
    return {};
}

}  // namespace

CommandSubjects command_subjects(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    const std::string& name = words[0];
    const Words args(words.begin() + 1, words.end());
    if (name == "pm") return package_manager_subjects(args);
    if (name == "appops") return app_ops_subjects(args);
    if (name == "settings") return settings_subjects(args);
    if (name == "cmd") return service_command_subjects(args);
    if (name == "dumpsys") return dumpsys_subjects(args);
    if (name == "getprop") return {{args.empty() ? "property:*" : "property:" + args[0]}, {}};
    if (name == "setprop") return {{}, {args.empty() ? "property:*" : "property:" + args[0]}};
    if (name == "svc" && !args.empty() && args[0] == "wifi") return {{}, {WIFI_ON}};
    return {};
}

bool changes_subject(const std::string& written, const std::string& read) {
    if (written == read) return true;
    if (read == PACKAGES) return written.starts_with("package:");
    const auto covers = [](const std::string& wildcard, const std::string& other) {
        return wildcard.ends_with(":*") && other.starts_with(wildcard.substr(0, wildcard.size() - 1));
    };
    return covers(written, read) || covers(read, written);
}

}  // namespace headunit_applets
