// The unit's shell commands. Each applet reads and changes the unit's state
// and writes what the command prints into `io`; the caller prints it and saves
// the state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/applets/unit_state.h"

namespace headunit_applets {

struct AppletIo {
    std::string out;
    std::string err;
    std::string command;  // the shell command's first word ("grant", "start"), named in exception reports
};

struct Unit {
    UnitFiles files;
    UnitState state;
    Traits traits;
    double now = 0;
};

using Args = std::vector<std::string>;  // the words after the command name

int run_pm(Unit& unit, const Args& args, AppletIo& io);        // pm and cmd package
int run_am(Unit& unit, const Args& args, AppletIo& io);        // am and cmd activity
int run_monkey(Unit& unit, const Args& args, AppletIo& io);
int run_appops(Unit& unit, const Args& args, AppletIo& io);    // appops and cmd appops
int run_settings(Unit& unit, const Args& args, AppletIo& io);  // settings and cmd settings
int run_dumpsys(Unit& unit, const Args& args, AppletIo& io);
int run_cmd(Unit& unit, const Args& args, AppletIo& io);       // cmd SERVICE ...
int run_svc(Unit& unit, const Args& args, AppletIo& io);
int run_setprop(Unit& unit, const Args& args, AppletIo& io);
int run_getprop(Unit& unit, const Args& args, AppletIo& io);
int run_rm(Unit& unit, const Args& args, AppletIo& io);

// Takes "--user N" out of the options before the first operand and returns N
// (empty text when "--user" has no value), or none when the option is absent.
std::optional<std::string> take_user_option(Args& args);

// Package removal as the package manager does it: the package's data, its
// entries in the settings lists and whitelists go with it.
void forget_package(UnitState& state, const std::string& name);

// A shell command handler's answer to a command it does not know (printed on
// standard output, exit status 255).
int unknown_command(AppletIo& io, const std::string& command);

// A Java exception as the unit's shell commands report it (exit status 255):
// a blank line, "Exception occurred while executing:" (Android 11 and later
// name the command: "... executing 'grant':"), then the stack trace.
int java_exception(const Unit& unit, AppletIo& io, const std::string& exception, const std::string& message,
                   const std::vector<std::string>& frames);

}  // namespace headunit_applets
