// Plan mode: an action runs its own decision code as it would on the unit,
// every read reaches the unit, and every command that would change the unit
// is held back and written down instead, answered as a success. What the
// held-back commands would change reads back as changed (a setting, an app
// the plan installs), so the steps after them decide as on the changed unit.
// A value the unit can only report after an install (what an app it does not
// have yet requests) is not guessed: the commands that touch such an app are
// marked as decided after its install.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/action.h"
#include "installer/changes/change_log.h"
#include "installer/common.h"
#include "installer/device/command_gate.h"

namespace installer {

struct UnitSession;

// One command the action would run.
struct PlannedCommand {
    std::vector<std::string> words;      // as run_adb_command takes them ("shell", ...)
    std::size_t step = 0;                // the steps ended before it: it belongs to the next step
    std::string step_name;               // that step's name, filled when the action ends ("" after the last step)
    std::optional<ChangeSubject> subject;
    std::optional<std::string> now;      // the value on the unit, as the commands before it leave it
    std::optional<std::string> target;   // the value it gives
    std::string after_install_of;        // an app the plan installs (or reinstalls) that the command touches
};

// Pure: whether the command changes something on the unit: a command without
// a value read for it, or one whose value is not already what it gives.
bool changes_unit(const PlannedCommand& command);

// The unit's version of an app it does not have, in a planned install.
inline const std::string NOT_INSTALLED = "not installed";

// What the install step decides for one APK.
struct PlannedInstall {
    std::string file;       // the APK's file name
    std::string package;
    std::string installed;  // the unit's version (NOT_INSTALLED, "versionCode=...")
    std::string apk;        // the APK's version
    // "install", "update", "reinstall (deletes data)", "same version kept",
    // "downgrade refused" (a newer version is installed and kept)
    std::string decision;
};

struct PlannedPause {
    std::size_t step = 0;
    std::string step_name;
    long long milliseconds = 0;
    std::string why;
};

struct ActionPlan {
    std::vector<PlannedCommand> commands;  // in the order the action would run them
    std::vector<PlannedInstall> installs;
    std::vector<PlannedPause> pauses;
    // Apps the plan installs where none is, or reinstalls after a removal.
    std::set<std::string> installing;
    // What the held-back writes give each value.
    std::map<ChangeSubject, std::string> values;
    // Reads of values, by their words: the unit does not change while planning.
    std::map<std::vector<std::string>, CommandResult> reads;
};

// Pure: whether the command only reads the unit (or asks adb itself); every
// other command is held back in plan mode.
bool is_unit_read(const std::vector<std::string>& words);

// Pure: the value a write gives its subject ("null" for a deleted setting),
// given its value now (a listener allowed by component joins the list the
// setting holds); none when that cannot be told.
std::optional<std::string> written_value(const ChangeSubject& subject, const std::vector<std::string>& words,
                                         const std::optional<std::string>& now);

// Pure: the unit's answer to a read as the plan's held-back writes would
// leave it: settings they changed, apps the plan installs listed as installed.
CommandResult as_planned(const ActionPlan& plan, const std::vector<std::string>& words, CommandResult answer);

// Pure: the app among those the plan installs that the words name (the
// package, or one of its components); empty when none.
std::string touched_install(const ActionPlan& plan, const std::vector<std::string>& words);

// The plan mode's gate: reads reach the unit and answer as the plan's
// held-back writes would leave it; every other command is written into the
// plan with the value it would change (read once, or as an earlier held-back
// write left it) and answered as a success as the unit would ("Success" for
// the package manager's installs and removals). Pauses are noted, not waited.
class Planner final : public CommandGate {
public:
    // `record` is the action's: each planned command belongs to the step it is in.
    explicit Planner(const ActionRecord& record) : record_(record) {}

    ActionMode mode() const override { return ActionMode::plan; }
    bool takes(const UnitCommand& /*words*/) const override { return true; }
    CommandResults run(UnitSession& session, const std::vector<UnitCommand>& commands) override;
    bool takes_pause(std::chrono::milliseconds pause, std::string_view why) override;

    ActionPlan plan;

private:
    CommandResult hold_back(UnitSession& session, const UnitCommand& words);

    const ActionRecord& record_;
};

// The session's planner; none when the session does not plan.
Planner* planner_of(UnitSession& session);
const Planner* planner_of(const UnitSession& session);

// Whether the session plans and its plan installs the package where none is
// (or reinstalls it): what the unit will report about it is not known yet.
bool planned_install(const UnitSession& session, const std::string& package);

// The install step's decision for an APK, when the session plans.
void note_planned_install(UnitSession& session, PlannedInstall install);

}  // namespace installer
