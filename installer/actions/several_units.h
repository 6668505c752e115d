// One action on several units at once, without the menu: each unit in a thread
// of its own, with its own session, transcript and report. The console shows a
// line when a unit starts, when each of its steps ends and when it is done,
// then one table of all units; a unit that fails, leaves the bus or hangs
// leaves the others running.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/device/unit_choice.h"
#include "installer/device/unit_session.h"
#include "installer/actions/run_report.h"
#include "installer/actions/unit_action.h"

namespace installer {

struct UnitOutcome {
    std::string serial;
    std::string model;
    RunResult result = RunResult::failure;  // as in the unit's report
    double seconds = 0;
    std::string transcript;  // empty when none was written
    std::string reason;      // why it did not succeed (the first failed step's error, ...), or its first
                             // warning; empty on a success without warnings
    RunReport report;        // the unit's report (empty when the unit's run could not start)
};

// What keeps a unit from being worked on or used, and what to do about it.
struct UnitProblem {
    std::string what;    // "устройство в состоянии offline"
    std::string remedy;  // "переподключите кабель ..."
};

// "what — remedy": the one form every screen and document shows a problem in.
std::string problem_text(const UnitProblem& problem);

// Pure: why a unit asked for cannot be worked on (adb does not list it, or
// lists it in a state other than "device"); none when it can.
std::optional<UnitProblem> unusable_problem(const AttachedDevice& unit);

// The units asked for: the named serials in order without repeats, each with
// the state and model adb lists for it (an empty state when adb does not list
// it), or with `all_units` every device adb lists, the usable ones first. A
// unit that cannot be used is still asked for: its run fails at once and says
// why. None when adb gave no list.
std::optional<std::vector<AttachedDevice>> units_to_run(UnitSession& probe, const std::vector<std::string>& named,
                                                        bool all_units);

class ProgressBoard;

// The action on one unit in a copy of `base` addressed to it, its console
// text in its transcript only, its steps and progress posted to the board.
UnitOutcome run_one_unit(const UnitSession& base, const AttachedDevice& unit, const UnitAction& action,
                         ProgressBoard& board);

// Pure: the result every screen and record shows for a unit: the report's,
// except that a success which left warnings is "needs attention".
RunResult shown_result(const UnitOutcome& outcome);

// "■ ✅ SERIAL: готово за 12 с" (with " — reason" when it did not succeed).
std::string result_line(const UnitOutcome& outcome);

// Runs the action on every unit at once, each in a copy of `base` (tools,
// limits, runner, standing answer) addressed to that unit; its console text
// goes to its transcript only. The outcomes are in the order of `units`.
// Throws platform::Interrupted, after every unit stopped and the table is
// shown, when the technician interrupted.
std::vector<UnitOutcome> run_on_units(const UnitSession& base, const std::vector<AttachedDevice>& units,
                                      const UnitAction& action);

// Pure: the progress line of a unit's step ("   SERIAL: ✅ установка").
std::string step_progress_line(std::string_view serial, const StepOutcome& step);

// Pure: one outcome per unit, its last run's, in the place of its first run.
std::vector<UnitOutcome> last_runs(const std::vector<UnitOutcome>& outcomes);

// Pure: the name a row shows for a transcript: its file name, without the folder.
std::string log_name(const std::string& transcript);

// Pure: the table shown after all units are done, one row per unit (its last
// run), the log's file name after the reason.
std::vector<std::string> outcome_table(const std::vector<UnitOutcome>& outcomes);

}  // namespace installer
