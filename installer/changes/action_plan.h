// What an action would do to the unit, without doing it: the action runs in
// plan mode (see plan_mode.h) with its own console lines kept for the
// transcript, and the plan is shown step by step: each APK's install
// decision, each value the action would change with its value now and the
// one it would give (and how many are already so), the commands it would
// run, and its pauses.
#pragma once

#include <string>
#include <vector>

#include "installer/action.h"
#include "installer/changes/plan_mode.h"

namespace installer {

// The plan of the action ("deploy-plan", ...): it changes nothing on the unit.
UnitAction plan_action(const UnitAction& action);

// Pure: the plan as the console shows it.
std::vector<std::string> plan_lines(const ActionPlan& plan);

}  // namespace installer
