// Running adb with a word list, and the four small device queries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common.h"

namespace installer {

// Quotes one word for the unit's POSIX shell: 'word', with each ' written as '\''.
std::string quote_for_unit_shell(std::string_view word);

// The unit's whole answer as the readers take it: standard output, a line
// break, standard error.
std::string combined_output(const CommandResult& result);

// The adb program to start: ADB_EXE when it is an existing file, or a bare
// command name found on the search path; none when it is neither.
std::optional<std::string> find_adb_program();

// Runs ADB_EXE with the words (words after "shell" quoted for the unit's shell),
// standard input from the null device, no time limit. No value when adb is
// missing or could not be run (the reason is printed). Never throws, except
// platform::Interrupted when the technician interrupts.
std::optional<CommandResult> run_adb_command(const std::vector<std::string>& args);

// Pure reader of `adb devices -l` output: serial of the first usable unit.
std::optional<std::string> parse_device_serial(std::string_view devices_output);

// Pure reader of `pm list packages -3` output.
std::vector<std::string> parse_user_packages(std::string_view list_output);

std::optional<std::string> get_device_serial();
bool check_device_connected();
std::vector<std::string> get_user_packages();
bool is_pkg_installed(const std::string& pkg);

// Pure: whether a finished adb run is adb's own report that it could not reach
// the unit (the unit is gone, offline or unauthorised), rather than the unit's
// answer. adb writes those on standard error as "error: ..." or "adb: ...".
bool is_adb_client_failure(const CommandResult& result);

// Whether the unit has the package: none when the unit did not answer `pm path`.
std::optional<bool> query_pkg_installed(const std::string& pkg);

}  // namespace installer
