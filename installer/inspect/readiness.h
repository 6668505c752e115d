// Whether a unit is ready for use, judged from what was read of it: one rule
// set for the status, the ending of every deployment and provisioning pass,
// the boards and the reports. Pure: nothing here talks to the unit.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/common.h"
#include "installer/actions/several_units.h"

namespace installer {

struct SuitePackageStatus {
    std::string package;
    std::optional<VersionInfo> installed;  // none: not installed
    std::optional<VersionInfo> kit;        // none: no APK in the kit
    // Where the kit must hold the APK (the file found, else the release kit's
    // place, in full), for the advice of a kit without a usable one; empty
    // when not known.
    std::string kit_place = {};
    // Why the kit's APK is not a whole archive (it counts as no APK); empty when it is or there is none.
    std::string kit_damage = {};
};

struct UnitStatus {
    std::vector<SuitePackageStatus> suite;
    bool overlay_service_enabled = false;   // listed in enabled_accessibility_services
    bool accessibility_enabled = false;     // accessibility_enabled = 1
    // Whether the installed main app has the overlay service; none when it is
    // not installed or its report was not read.
    std::optional<bool> overlay_service_declared;
    bool media_listener_enabled = false;    // listed in enabled_notification_listeners
    std::vector<std::pair<std::string, std::string>> main_wifi_appops;  // op, mode
    std::vector<std::string> others_with_wifi;  // user packages whose Wi-Fi app-ops are not locked
    // Wi-Fi app-ops this build answers as unknown (its release has them): no
    // pass can lock them.
    std::vector<std::string> wifi_appops_unknown;
    std::vector<std::pair<std::string, std::string>> key_appops;        // op, mode ("unknown": not read)
    // As `settings get` prints them: "1", "null" when unset; "unknown" when not read.
    std::string device_provisioned;
    std::string geely_device_provisioned;
    // Values the action changed that it could not read before its write or
    // after it (the action's own record, not read from the unit): until
    // they are checked, neither the run's result nor its undo is sure.
    std::vector<std::string> values_unread = {};
};

// A mode or setting that could not be read (the app-op reader says the same of an answer it cannot read).
inline constexpr const char* UNREAD_VALUE = "unknown";

// How ready the unit is: ready; usable but something needs a hand (the
// Wi-Fi open to other apps, a flag or app-op not set); not usable (the suite
// missing or not at the kit's versions, its overlay off).
enum class Readiness { ready, needs_hand, not_ready };

struct ReadinessReason {
    UnitProblem problem;
    Readiness weight;  // needs_hand or not_ready
};

struct ReadinessVerdict {
    Readiness readiness = Readiness::ready;  // the heaviest of the reasons' weights
    std::vector<ReadinessReason> reasons;    // in the order the status lists them
};

// Pure: the verdict over what was read.
ReadinessVerdict judge_readiness(const UnitStatus& status);

// Pure: the verdict's reasons as the status shows them.
std::vector<UnitProblem> verdict_problems(const ReadinessVerdict& verdict);

// Pure: how a deployment or a provisioning pass that did its work ends, from
// the verdict on the unit it left: "✅ {done}" when it is ready, else "⚠️" or
// "❌" saying the unit is not ready, with a line per reason and what to do.
std::vector<std::string> ending_lines(const ReadinessVerdict& verdict, const std::string& done);

// The ending of a run that left a ready unit with warnings (each says what
// and what to do): not the bare success line.
std::vector<std::string> left_for_a_hand_lines(const std::vector<std::string>& warnings, const std::string& done);

// The checks behind the verdict, each once: the status lines mark what the
// reasons name. A package's problem: none when it is at the kit's version.
std::optional<UnitProblem> package_problem(const SuitePackageStatus& entry);
bool overlay_on(const UnitStatus& status);
bool key_appops_allowed(const UnitStatus& status);
bool provisioned(const UnitStatus& status);

// Versions, modes and settings in the words of the status lines.
std::string installed_words(const std::optional<VersionInfo>& info);
std::string kit_words(const std::optional<VersionInfo>& info);
std::string mode_words(const std::string& mode);
// "device_provisioned=1", "device_provisioned не задано" (unset), "... неизвестно" (not read).
std::string setting_words(const std::string& name, const std::string& value);

}  // namespace installer
