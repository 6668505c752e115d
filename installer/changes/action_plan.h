// What an action would do to the unit, without doing it: the action runs in
// plan mode (see plan_mode.h) with its own console lines kept for the
// transcript, and the plan is shown step by step: each APK's install
// decision, then in short (plan_summary.h) or with each value the action
// would change, its value now and the one it would give (and how many are
// already so) and each refused write; the commands it would run, and its
// pauses.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "installer/action.h"
#include "installer/changes/plan_mode.h"

namespace installer {

// How much of the plan the console shows: each app's and the unit's values
// counted per step, or every value with its value now and then.
enum class PlanDetail { summary, every_value };

// The plan of the action ("deploy-plan", ...): it changes nothing on the unit.
// Its report holds every value whatever the console shows.
UnitAction plan_action(const UnitAction& action, PlanDetail detail = PlanDetail::summary);

// Said under the short plan when the full one shows more: where it is.
inline constexpr std::string_view EVERY_VALUE_HINT =
    "ℹ️ Каждое значение (сейчас → будет) и каждый отказ: та же команда с --verbose";

// Pure: the plan as the console shows it in that detail.
std::vector<std::string> plan_console_lines(const ActionPlan& plan, PlanDetail detail);

// Pure: the plan with every value, as the console shows it with --verbose.
std::vector<std::string> plan_lines(const ActionPlan& plan);

// The parts both forms share.
// Pure: the install decisions (with what an install grants and what only
// the run can tell) and the removals.
std::vector<std::string> plan_install_lines(const ActionPlan& plan);
// Pure: "Итог плана: ..." with the plan's counts.
std::string plan_headline(const ActionPlan& plan);
// Pure: whether the install step's decisions say the command (a copy, an install, a clean-up).
bool said_by_install(const PlannedCommand& command);
// Pure: a command without a value of its own as shown after "▸": its words as
// typed after "adb shell" (or "adb"), and the refusal or what only the run tells.
std::string planned_command_line(const PlannedCommand& command);
// Pure: the step as the plan names it ("завершение" after the last one).
std::string plan_step_title(const std::string& step_name);
// Pure: a pause's seconds with one decimal ("0,5").
std::string pause_seconds(long long milliseconds);

// Each step's part of the plan, the steps in the order the action reaches them.
template <typename Part>
struct StepsInOrder {
    std::vector<std::string> titles;
    std::map<std::string, Part> parts;  // by title

    Part& of(const std::string& step_name) {
        const std::string title = plan_step_title(step_name);
        if (!parts.contains(title)) titles.push_back(title);
        return parts[title];
    }
};

}  // namespace installer
