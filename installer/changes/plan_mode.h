// Plan mode: an action runs its own decision code as it would on the unit,
// every read reaches the unit, and every command that would change the unit
// is held back and written down instead, answered as the unit would answer
// it. The answers come from what the unit said before anything changed: a
// write the unit would refuse (a permission that is not a runtime permission
// of the app, an app-op its release lacks, a form of a command it does not
// know) is answered with the unit's refusal and planned as refused; what the
// held-back commands would change reads back as changed (a setting, an app
// the plan installs, as its APK in the kit says, an app the plan removes,
// gone), so the steps after them decide as on the changed unit. What no read
// and no file can tell (whether the unit accepts an APK, whether an activity
// starts) is said on the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A value a command changes besides its own (an install's runtime permissions).
struct PlannedEffect {
    ChangeSubject subject;
    std::optional<std::string> now;
    std::string target;
};

// One command the action would run.
struct PlannedCommand {
    std::vector<std::string> words;      // as run_adb_command takes them ("shell", ...)
    std::size_t step = 0;                // the steps ended before it: it belongs to the next step
    std::string step_name;               // that step's name, filled when the action ends ("" after the last step)
    std::optional<ChangeSubject> subject;
    std::optional<std::string> now;      // the value on the unit, as the commands before it leave it
    std::optional<std::string> target;   // the value it gives
    std::string after_install_of;        // an app the plan installs (or reinstalls) that the command touches
    std::string refused = {};            // why the unit will refuse it; empty: it goes through
    std::string undecided = {};          // what only the run can tell about it; empty: nothing
    std::vector<PlannedEffect> effects = {};  // other values it changes
};

// Pure: whether the command changes something on the unit: a command without
// a value read for it, or one whose value is not already what it gives; a
// refused one changes nothing.
bool changes_unit(const PlannedCommand& command);

// The unit's version of an app it does not have, in a planned install.
inline const std::string NOT_INSTALLED = "not installed";

// A service of an APK's manifest with the intent actions it serves.
struct ApkService {
    std::string name;  // as the manifest writes it (".Cls" or the full class)
    std::vector<std::string> actions;
    std::string permission;
};

// What an APK's manifest declares, as far as a plan needs it.
struct ApkManifest {
    std::vector<std::string> requested_permissions;
    std::map<std::string, std::string> declared_permissions;  // name → protection ("signature|appop")
    std::vector<ApkService> services;
};

// What the install step decides for one APK.
struct PlannedInstall {
    std::string file;       // the APK's file name
    std::string package;
    std::string installed;  // the unit's version (NOT_INSTALLED, "versionCode=...")
    std::string apk;        // the APK's version
    // "install", "update", "reinstall (deletes data)", "same version kept",
    // "downgrade refused" (a newer version is installed and kept)
    std::string decision;
    std::optional<ApkManifest> manifest = std::nullopt;  // none: the APK's manifest could not be read
    std::optional<std::int64_t> version_code = std::nullopt;
    std::optional<std::string> version_name = std::nullopt;
};

// A package the action would remove with its data.
struct PlannedRemoval {
    std::string package;
    std::size_t step = 0;
    std::string step_name;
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
    std::vector<PlannedRemoval> removals;
    std::vector<PlannedPause> pauses;
    // Apps the plan installs where none is, or reinstalls after a removal.
    std::set<std::string> installing;
    // Apps the plan removes and does not install again.
    std::set<std::string> removed;
    // Apps whose report, once the plan installed them, comes from their APK.
    std::map<std::string, PlannedInstall> apks;
    // The protection of each permission the platform defines (its report's records).
    std::map<std::string, std::string> platform_permissions;
    // What the held-back writes give each value.
    std::map<ChangeSubject, std::string> values;
};

// The plan's numbers, counted once for the console, the report and --json:
// values it changes (each value once, from its value now to the last one it
// gets), values already as the action wants them, writes the unit refuses,
// apps removed.
struct PlanCounts {
    int changes = 0;
    int already = 0;
    int refused = 0;
    int removals = 0;
};

// Pure: the counts of the plan.
PlanCounts plan_counts(const ActionPlan& plan);

// Pure: whether the command only reads the unit (or asks adb itself); every
// other command is held back in plan mode.
bool is_unit_read(const std::vector<std::string>& words);

// Pure: the unit's answer to a read as the plan's held-back commands would
// leave it: settings, app-ops and the device-idle list they changed, apps the
// plan installs there (with the report their APK gives), apps it removes gone.
CommandResult as_planned(const ActionPlan& plan, const std::vector<std::string>& words, CommandResult answer);

// Pure: the app among those the plan installs that the words name (the
// package, or one of its components); empty when none.
std::string touched_install(const ActionPlan& plan, const std::vector<std::string>& words);

// Pure: the package report Android prints after the install (its "Package
// [P]" record with the versions, the manifest's permissions, those granted at
// install and the runtime ones granted by "-g", the services by intent action),
// given the protections of the permissions the platform defines.
std::string planned_package_report(const PlannedInstall& install,
                                   const std::map<std::string, std::string>& platform_protections);

struct UnitFacts;

// The plan mode's gate: reads reach the unit and answer as the plan's
// held-back commands would leave it; every other command is written into the
// plan with the value it would change and answered as the unit would answer
// it. Pauses are noted, not waited.
class Planner final : public CommandGate {
public:
    // `record` is the action's: each planned command belongs to the step it is in.
    explicit Planner(const ActionRecord& record);
    ~Planner() override;
    Planner(Planner&&) noexcept;
    Planner& operator=(Planner&&) = delete;
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;

    ActionMode mode() const override { return ActionMode::plan; }
    bool takes(const UnitCommand& /*words*/) const override { return true; }
    CommandResults run(UnitSession& session, const std::vector<UnitCommand>& commands) override;
    bool takes_pause(std::chrono::milliseconds pause, std::string_view why) override;
    CommandResult seen(const UnitCommand& read, CommandResult answer) const override;

    // The install step's decision for an APK (its manifest read from the kit).
    void note_install(PlannedInstall install);

    ActionPlan plan;

private:
    // What the unit said that the plan's answers come from.
    CommandResult hold_back(UnitSession& session, const UnitCommand& words);
    std::optional<CommandResult> read(UnitSession& session, const UnitCommand& words);

    const ActionRecord& record_;
    std::unique_ptr<UnitFacts> facts_;
    std::string installing_now_;  // the package of the last install decision, for its "pm install"
};

// The session's planner; none when the session does not plan.
Planner* planner_of(UnitSession& session);
const Planner* planner_of(const UnitSession& session);

// The install step's decision for an APK, when the session plans.
void note_planned_install(UnitSession& session, PlannedInstall install);

}  // namespace installer
