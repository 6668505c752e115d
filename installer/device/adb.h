// Running adb with a word list, and the four small device queries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common.h"
#include "installer/device/unit_session.h"

namespace installer {

// Quotes one word for the unit's POSIX shell: 'word', with each ' written as '\''.
std::string quote_for_unit_shell(std::string_view word);

// The unit's whole answer as the readers take it: standard output, a line
// break, standard error.
std::string combined_output(const CommandResult& result);

// The longest command line (the quoted words after "shell", joined by blanks)
// that the adb client passes on: it sends "shell,v2,TERM=...,raw:" and the
// command line behind a 16-bit length, so a service text over 65,535 bytes
// fails in the client with "error: closed". The rest of the 16 bits is left
// for that prefix.
inline constexpr std::size_t MAX_UNIT_COMMAND_LINE = 65'535 - 512;

// Whether the shell command's line (as above) is longer than the adb client
// passes on; never for a command that is not a shell command.
bool unit_command_too_long(const std::vector<std::string>& args);

// Runs the session's adb with the words (words after "shell" quoted for the
// unit's shell, "-s SERIAL" in front once a unit is chosen), standard input
// from the null device, under the session's general time limit. No value when
// adb is missing, could not be run or did not finish in time, or the command
// line is too long for the adb client (the reason is printed; adb is not
// run). Throws platform::Interrupted when the technician interrupts and
// UnitLost when the chosen unit left the bus.
std::optional<CommandResult> run_adb_command(UnitSession& session, const std::vector<std::string>& args);

// Pure reader of `adb devices -l` output: serial of the first usable unit.
std::optional<std::string> parse_device_serial(std::string_view devices_output);

// Pure reader of `pm path P`: status 0 and a "package:" line (a split APK
// lists one per part); a missing package gives nothing and a status of its own.
bool path_answer_says_installed(const CommandResult& answer);

// Pure reader of `pm list packages -3` output.
std::vector<std::string> parse_user_packages(std::string_view list_output);

// The chosen unit's serial: the first call of a run chooses the unit (see
// unit_choice.h); later calls check that it is still attached, except inside
// an action whose device list already showed it ready. None when no usable
// unit is there.
std::optional<std::string> get_device_serial(UnitSession& session);
bool check_device_connected(UnitSession& session);
std::vector<std::string> get_user_packages(UnitSession& session);
bool is_pkg_installed(UnitSession& session, const std::string& pkg);

// Pure: whether a finished adb run is adb's own report that it could not reach
// the unit (the unit is gone, offline or unauthorised), rather than the unit's
// answer. adb writes those on standard error as "error: ..." or "adb: ...".
bool is_adb_client_failure(const CommandResult& result);

// Whether the unit has the package: none when the unit did not answer `pm path`.
std::optional<bool> query_pkg_installed(UnitSession& session, const std::string& pkg);

}  // namespace installer
