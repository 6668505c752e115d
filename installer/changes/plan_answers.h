// What a plan holds: the commands an action would run, with the values they
// change now and after, the installs it decides, the removals and pauses;
// and the unit's answers to reads as those commands would leave it (the
// answers the workflows read, built from the plan's values).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/changes/change_log.h"
#include "installer/changes/refusal_rules.h"
#include "installer/common.h"
#include "installer/device/install_plan.h"

namespace installer {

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
    std::string refused = {};            // why the unit will refuse it (refusal_words); empty: it goes through
    std::optional<Refusal> refusal = {}; // the same as a value
    bool expected_refusal = false;       // a refusal the unit is expected to give (see is_expected)
    std::string undecided = {};          // what only the run can tell about it; empty: nothing
    std::vector<PlannedEffect> effects = {};  // other values it changes
};

// Pure: whether the command changes something on the unit: a command without
// a value read for it, or one whose value is not already what it gives; a
// refused one changes nothing.
bool changes_unit(const PlannedCommand& command);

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

// The permissions an install grants the app, in the manifest's order: the
// normal ones it asks for, and the dangerous (runtime) ones that "pm install
// -g" grants; a permission's protection is the app's own, else the platform's.
struct InstallGrants {
    std::vector<std::string> at_install;
    std::vector<std::string> runtime;
};

// Pure: what the install of the APK grants.
InstallGrants install_grants(const PlannedInstall& install, const std::map<std::string, std::string>& platform_protections);

// Pure: a permission's value ("granted", "revoked") for an app the plan
// installs, as its install leaves it.
std::string planned_permission_value(const PlannedInstall& install,
                                     const std::map<std::string, std::string>& platform_protections,
                                     const std::string& permission);

// Pure: the package report Android prints after the install (its "Package
// [P]" record with the versions, the manifest's permissions, those granted at
// install and the runtime ones granted by "-g", the services by intent action),
// given the protections of the permissions the platform defines.
std::string planned_package_report(const PlannedInstall& install,
                                   const std::map<std::string, std::string>& platform_protections);

}  // namespace installer
