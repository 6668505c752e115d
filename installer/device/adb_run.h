// One run of a device tool through the session's runner: the adb program of the
// session, "-s SERIAL" for device commands, the time limit, the transcript
// record, the message when the limit passes, and the check that the chosen
// unit is still on the bus when a run suggests it left.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/device/unit_session.h"
#include "platform/process.h"

namespace installer {

struct ToolRun {
    std::vector<std::string> words;       // after the program (and "-s SERIAL")
    std::optional<std::string> input;     // standard input; none = the null device
    std::chrono::milliseconds limit{0};   // 0: the session's general limit
    bool for_unit = true;                 // false: a question to adb itself ("devices", "version")
    bool own_limit_message = false;       // the caller reports a passed limit in its own words
    std::string shown;                    // the words as the transcript and messages show them; empty: the words
    bool record_output = true;            // false: the transcript shows neither input nor output (the caller
                                          // records them its own way)
    // False: the caller looks at whether the unit left (check_unit_after)
    // once it has taken what the run's output holds.
    bool check_unit = true;
};

// What came of a run: the outcome, or the reason it could not be run.
struct ToolOutcome {
    std::optional<platform::ProcessOutcome> outcome;
    std::string failure;
};

// The adb program to start: the session's adb when it is an existing file, or
// a bare command name found on the search path; none when it is neither.
std::optional<std::string> find_adb_program(const UnitSession& session);

// Runs adb. A run that passes its limit is stopped, reported ("⏱ ..." naming
// the command and the unit, unless the caller words it) and comes back with
// timed_out set. Throws
// platform::Interrupted, and UnitLost (after one message) when the chosen unit
// is no longer listed as a usable device.
ToolOutcome run_adb_tool(UnitSession& session, const ToolRun& run);

// When a finished run suggests that the chosen unit left the bus (adb's own
// words for a lost device, a passed limit), checks the device list; throws
// UnitLost (after one message) when the unit is gone.
void check_unit_after(UnitSession& session, const platform::ProcessOutcome& outcome);

// Prints the line of a run stopped at its limit: "⏱ Нет ответа за N с: adb
// WORDS (ГУ S); команда остановлена.", and what to do below it when
// `remedy` is given.
void print_limit_passed(const UnitSession& session, std::chrono::milliseconds limit, const std::string& words_shown,
                        const std::string& remedy = {});

// Pure: the line said before a wait that may be long: "   ⏳ ждём WHAT, не
// дольше N с"; empty when the limit is 5 s or less.
std::string long_wait_line(const std::string& what, std::chrono::milliseconds limit);

// Runs the APK tool of the session (no limit of its own beyond the general one).
ToolOutcome run_apk_tool(UnitSession& session, const std::vector<std::string>& words);

}  // namespace installer
