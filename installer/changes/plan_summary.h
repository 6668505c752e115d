// The plan in short, one screen for a whole deployment: the install
// decisions and removals as in the full form, then per step one line per app
// (values it would change, already as wanted, refused, and the refusals' main
// reason), one line for the unit's own settings under a heading of their own,
// the other commands and the pauses, and the same headline. Each value is
// counted once in its step: the writes of one value in several forms (with
// and without "--user 0", "cmd deviceidle" and "cmd power") are one value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/changes/plan_answers.h"

namespace installer {

// One app's values in a step, or the unit's own (settings, properties).
struct ValueTally {
    std::string package;  // empty: the unit's own values
    int changes = 0;      // values it would change
    int already = 0;      // values already as the action wants them
    int refused = 0;      // values whose every write the unit would refuse
    std::string main_refusal;  // the reason most of those refusals give; empty when none
    int main_refusals = 0;     // how many give it
};

// Identical pauses of a step, together.
struct PauseTally {
    long long milliseconds = 0;
    std::string why;
    int times = 0;
};

struct StepTally {
    std::string title;                  // the step as the console names it
    std::vector<ValueTally> apps;       // in the order first met
    std::optional<ValueTally> unit;     // the unit's own values, when the step writes any
    std::vector<std::string> commands;  // the other commands, each once, with what only the run tells
    std::vector<std::string> unexpected;  // refusals that are not expected (what the build lacks), each once
    std::vector<PauseTally> pauses;
};

// Pure: the plan's commands (the install step's own left out: its decisions
// say them) and pauses, step by step in the order the action reaches them.
std::vector<StepTally> tally_steps(const ActionPlan& plan);

// Pure: the plan in short, as the console shows it by default.
std::vector<std::string> plan_summary_lines(const ActionPlan& plan);

}  // namespace installer
