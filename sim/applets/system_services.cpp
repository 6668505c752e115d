// cmd SERVICE (notification, deviceidle, power, wifi and the services that
// have their own applet), dumpsys, svc, setprop and rm.
#include <filesystem>
#include <system_error>

#include "sim/applets/applets.h"
#include "sim/applets/package_dump.h"
#include "sim/server/boot_mark.h"
#include "sim/server/device_path.h"

namespace headunit_applets {

namespace fs = std::filesystem;

namespace {

constexpr const char* BOOT_COMPLETED = "sys.boot_completed";

// Keeps two records of the Wi-Fi switch in step: the flag that "cmd wifi status" prints and the
// global setting "wifi_on". Both "cmd wifi" and "svc wifi" change Wi-Fi through here, so neither
// can update one record without the other.
void set_wifi(Unit& unit, bool enabled) {
    unit.state.wifi_enabled = enabled;
    unit.state.settings["global"]["wifi_on"] = enabled ? "1" : "0";
}

// Empty text is refused, and so is a sign: "10" passes, "-1" does not.
bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Splits the ":"-separated listener setting, adds or removes one component and joins it again.
// Every check comes before the setting is touched, so a refused call leaves it as it was.
int notification(Unit& unit, const Args& args, AppletIo& io) {
    if (args.empty()) return unknown_command(io, "");
    std::string command = args[0];  // the service reads "allow-listener" as "allow_listener"
    // Only the copy is rewritten; the unknown-command answer gets the word as it was typed.
    for (char& c : command) c = c == '-' ? '_' : c;
    if (command != "allow_listener" && command != "disallow_listener") return unknown_command(io, args[0]);
    // The component is the first word: "--user 0" in its place is not a component.
    if (args.size() < 2 || args[1].find('/') == std::string::npos || args[1].front() == '/' || args[1].back() == '/') {
        io.out += "Invalid listener - must be a ComponentName\n";
        return 255;
    }
    // The optional third word must be a number, but its value is not used afterwards: the unit
    // keeps one listener list.
    if (args.size() > 2 && !all_digits(args[2])) {
        return java_exception(unit, io, "java.lang.NumberFormatException", "For input string: \"" + args[2] + "\"",
                              {"java.lang.Integer.parseInt(Integer.java:615)",
                               "com.android.server.notification.NotificationShellCmd.onCommand(NotificationShellCmd.java:156)"});
    }
    // "a.b/.C" becomes "a.b/a.b.C", so a listener allowed in the short form can be disallowed in
    // the full form, and allowing it both ways gives one entry.
    const std::string component = full_component(args[1]);
    // A reference into the map: an unset setting is created here and reads as an empty list, and
    // the join below writes back through it.
    std::string& list = unit.state.settings["secure"]["enabled_notification_listeners"];
    std::vector<std::string> entries = split_list(list);
    if (command == "allow_listener") add_unique(entries, component);
    else remove_value(entries, component);
    list = join_list(entries);
    return 0;
}

// With no further words this lists the whitelist; otherwise each word is an addition (+), a
// removal (-) or a question (bare name).
int deviceidle(Unit& unit, const Args& args, AppletIo& io) {
    if (args.empty() || args[0] != "whitelist") return unknown_command(io, args.empty() ? "" : args[0]);
    if (args.size() == 1) {
        for (const auto& name : unit.state.deviceidle_whitelist) {
            // The whitelist holds plain names, so an entry may have no package behind it; it is
            // still listed, with uid 0.
            const Package* package = find_package(unit.state, name);
            io.out += "user," + name + "," + std::to_string(package ? package->uid : 0) + "\n";
        }
        return 0;
    }
    // Words take effect from left to right, so for a known package "+com.a com.a" prints "Added:
    // com.a" and then "true".
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        // substr(1) throws on an empty string, hence the test. An empty word then falls through to
        // the question branch.
        const std::string name = word.empty() ? word : word.substr(1);
        if (!word.empty() && word[0] == '+') {
            if (find_package(unit.state, name)) {
                // A name already on the list is not added twice, yet "Added" is still printed.
                add_unique(unit.state.deviceidle_whitelist, name);
                io.out += "Added: " + name + "\n";
            } else {
                io.out += "Unknown package: " + name + "\n";
            }
        } else if (!word.empty() && word[0] == '-') {
            // Membership has to be asked before the removal. A name that is not listed prints
            // nothing, and no package lookup is made, so an entry can be dropped after its package
            // is gone.
            if (contains(unit.state.deviceidle_whitelist, name)) io.out += "Removed: " + name + "\n";
            remove_value(unit.state.deviceidle_whitelist, name);
        } else {
            io.out += std::string(contains(unit.state.deviceidle_whitelist, word) ? "true" : "false") + "\n";
        }
    }
    return 0;
}

int power(Unit& unit, const Args& args, AppletIo& io) {
    // Some vendor builds add a power whitelist command; Android's has none.
    // The power whitelist is the device-idle controller's user whitelist
    // (PowerWhitelistManager adds through IDeviceIdleController), which skips
    // a package that is not installed without a word.
    if (!args.empty() && args[0] == "whitelist-add" && unit.traits.power_whitelist_command) {
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (find_package(unit.state, args[i])) add_unique(unit.state.deviceidle_whitelist, args[i]);
        }
        return 0;
    }
    return unknown_command(io, args.empty() ? "" : args[0]);
}

int wifi(Unit& unit, const Args& args, AppletIo& io) {
    if (!args.empty() && args[0] == "set-wifi-enabled") {
        // Just these two words are accepted, so "1" or "true" ends with 255 and leaves Wi-Fi
        // unchanged.
        if (args.size() < 2 || (args[1] != "enabled" && args[1] != "disabled")) {
            io.err += "Invalid argument to 'set-wifi-enabled' - must be 'enabled' or 'disabled'\n";
            return 255;
        }
        set_wifi(unit, args[1] == "enabled");
        return 0;
    }
    if (!args.empty() && args[0] == "status") {
        io.out += std::string("Wifi is ") + (unit.state.wifi_enabled ? "enabled" : "disabled") + "\n";
        return 0;
    }
    return unknown_command(io, args.empty() ? "" : args[0]);
}

// The services the unit runs, sorted as cmd sorts them: those cmd reaches
// here, with their shell commands.
const std::vector<std::string> RUNNING_SERVICES = {"activity", "appops",  "deviceidle", "notification",
                                                   "package",  "power",   "settings",   "wifi"};

// A name must be in the table and not be taken away by the trait. Both the listing and the
// dispatch ask here, so "cmd -l" and "cmd NAME" agree.
bool runs_service(const Unit& unit, const std::string& service) {
    return contains(RUNNING_SERVICES, service) && !contains(unit.traits.missing_services, service);
}

// frameworks/native/cmds/cmd/cmd.cpp: the service manager's list, each service
// it can reach on a line of its own after two spaces.
int list_services(const Unit& unit, AppletIo& io) {
    io.out += "Currently running services:\n";
    for (const auto& service : RUNNING_SERVICES) {
        if (runs_service(unit, service)) io.out += "  " + service + "\n";
    }
    return 0;
}

}  // namespace

int run_cmd(Unit& unit, const Args& args, AppletIo& io) {
    // The answers and status 20 of frameworks/native/cmds/cmd/cmd.cpp.
    if (args.empty()) {
        io.err += "cmd: No service specified; use -l to list all services\n";
        return 20;
    }
    // The listing needs "-l" to be the sole word; with more words, "-l" is looked up as a service
    // name and ends with 20.
    if (args.size() == 1 && args[0] == "-l") return list_services(unit, io);
    const std::string& service = args[0];
    // Checked before any dispatch, so a service the trait removes gets the same answer as a name
    // that does not exist.
    if (!runs_service(unit, service)) {
        io.err += "cmd: Can't find service: " + service + "\n";
        return 20;
    }
    // Drops the service name so that each handler finds its own command in args[0]. The empty case
    // has already returned, so begin() + 1 is valid.
    const Args rest(args.begin() + 1, args.end());
    if (service == "package") return run_pm(unit, rest, io);
    if (service == "activity") return run_am(unit, rest, io);
    if (service == "appops") return run_appops(unit, rest, io);
    if (service == "settings") return run_settings(unit, rest, io);
    if (service == "notification") return notification(unit, rest, io);
    if (service == "deviceidle") return deviceidle(unit, rest, io);
    if (service == "power") return power(unit, rest, io);
    if (service == "wifi") return wifi(unit, rest, io);
    // Every name now in RUNNING_SERVICES has a branch above. A name added to the table alone would
    // be listed by "cmd -l" but end up here.
    io.err += "cmd: Can't find service: " + service + "\n";
    return 20;
}

// Answers for the package service alone. A failed lookup also ends with 0, so a caller has to read
// the error text to notice it.
int run_dumpsys(Unit& unit, const Args& args, AppletIo& io) {
    if (args.empty() || args[0] != "package" || !runs_service(unit, "package")) {
        io.err += "Can't find service: " + (args.empty() ? std::string() : args[0]) + "\n";
        return 0;
    }
    std::vector<std::string> names;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        // This word wins wherever it stands: "package com.a providers" prints the provider table
        // and ignores the name.
        if (word == "providers" || word == "prov") {
            io.out += dump_providers(unit.state);
            return 0;
        }
        // A dot marks a word as a package name; words without one, such as "-f", are skipped.
        if (word.find('.') != std::string::npos) names.push_back(word);
    }
    io.out += dump_packages(unit.state, names, unit.traits.service_records);
    return 0;
}

int run_svc(Unit& unit, const Args& args, AppletIo& io) {
    if (args.size() >= 2 && args[0] == "wifi" && (args[1] == "enable" || args[1] == "disable")) {
        set_wifi(unit, args[1] == "enable");
        return 0;
    }
    // Power subcommands are accepted without any effect on the state. Other unmatched words,
    // "data" among them, get the usage text and status 1.
    if (!args.empty() && args[0] == "power") return 0;
    io.out += "Available commands:\n    help     Show information about the subcommands\n"
              "    power    Control the power manager\n    data     Control mobile data connectivity\n"
              "    wifi     Control the Wi-Fi manager\n    usb      Control Usb state\n";
    return 1;
}

int run_setprop(Unit& unit, const Args& args, AppletIo& io) {
    if (args.size() != 2) {
        io.err += "setprop: Need 2 arguments\n";
        return 1;
    }
    const std::string& name = args[0];
    // rfind with position 0 tests the prefix only. A "ro." property can be set while it has no
    // value; once it is in the map, further writes are refused.
    if (name.rfind("ro.", 0) == 0 && unit.state.properties.count(name)) {
        io.err += "setprop: failed to set property '" + name + "' to '" + args[1] + "'\n";
        return 1;
    }
    unit.state.properties[name] = args[1];
    return 0;
}

// toybox getprop NAME [DEFAULT]: the value and a line break; an unset
// property prints the default (an empty line without one). The release and
// SDK level come from the unit's own fields.
int run_getprop(Unit& unit, const Args& args, AppletIo& io) {
    // While the unit boots after a restart, sys.boot_completed is not set yet.
    const auto restart = headunit_sim::read_boot_mark(unit.files.dir);
    const bool booting = restart && unit.now < restart->completed_at;
    const auto hidden = [booting](const std::string& name) { return booting && name == BOOT_COMPLETED; };
    if (args.empty()) {
        for (const auto& [name, value] : unit.state.properties) {
            if (!hidden(name)) io.out += "[" + name + "]: [" + value + "]\n";
        }
        return 0;
    }
    std::string value = args.size() > 1 ? args[1] : std::string();
    if (hidden(args[0])) {
        // unset: the default
    } else if (args[0] == "ro.build.version.release") {
        value = unit.state.release;
    } else if (args[0] == "ro.build.version.sdk") {
        value = std::to_string(unit.state.sdk);
    } else if (const auto found = unit.state.properties.find(args[0]); found != unit.state.properties.end()) {
        value = found->second;
    }
    io.out += value + "\n";
    return 0;
}

// Parses the options first and then treats each path on its own: a failure sets status 1 and the
// remaining paths are still handled.
int run_rm(Unit& unit, const Args& args, AppletIo& io) {
    bool force = false, recursive = false;
    std::vector<std::string> paths;
    bool options_done = false;
    for (const auto& word : args) {
        // After "--" a word such as "-x" is a path. A lone "-" is a path in either position.
        if (!options_done && word == "--") {
            options_done = true;
        } else if (!options_done && word.size() > 1 && word[0] == '-') {
            // Letters can be joined, as in "-rf"; letters other than f, r and R are ignored.
            for (char flag : word.substr(1)) {
                if (flag == 'f') force = true;
                else if (flag == 'r' || flag == 'R') recursive = true;
            }
        } else {
            paths.push_back(word);
        }
    }
    if (paths.empty()) {
        if (force) return 0;
        io.err += "rm: Needs 1 argument (see \"rm --help\")\n";
        return 1;
    }
    // canonical() throws when the folder does not exist, so it is created first. The resolved root
    // is what the mapped paths are compared with below.
    fs::create_directories(unit.files.fs_root);
    const fs::path root = fs::canonical(unit.files.fs_root);
    int status = 0;
    for (const auto& device_path : paths) {
        const auto mapped = headunit_sim::map_device_path(root, device_path);
        std::error_code ec;
        // An empty host path means the mapping gave none, and the root folder itself is not
        // removed. With -f just the missing-file case is silent; a refusal is still reported.
        if (mapped.host_path.empty() || mapped.host_path == root) {
            const bool missing = mapped.error.rfind("no such file", 0) == 0;
            if (!(missing && force)) {
                io.err += "rm: " + device_path + (missing ? ": No such file or directory\n" : ": Permission denied\n");
                status = 1;
            }
            continue;
        }
        // symlink_status looks at a link and not at its target, so a dangling link counts as
        // existing and a link to a folder does not need -r.
        const fs::file_status file = fs::symlink_status(mapped.host_path, ec);
        if (!fs::exists(file)) {
            if (!force) {
                io.err += "rm: " + device_path + ": No such file or directory\n";
                status = 1;
            }
            continue;
        }
        if (fs::is_directory(file) && !recursive) {
            io.err += "rm: " + device_path + ": Is a directory\n";
            status = 1;
            continue;
        }
        // Removes a single file as well as a whole tree. The error_code form does not throw on a
        // file system error, so the loop can report it and go on.
        fs::remove_all(mapped.host_path, ec);
        if (ec) {
            io.err += "rm: " + device_path + ": " + ec.message() + "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace headunit_applets
