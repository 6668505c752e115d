// What matters on the unit for the suite, read without changing anything: the
// suite's versions against the kit's APKs, the overlay service, the listener,
// the Wi-Fi policy, the key app-ops and the provisioned flags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/common.h"
#include "installer/device/unit_choice.h"
#include "installer/device/unit_session.h"

namespace installer {

struct SuitePackageStatus {
    std::string package;
    std::optional<VersionInfo> installed;  // none: not installed
    std::optional<VersionInfo> kit;        // none: no APK in the kit
};

struct UnitStatus {
    std::vector<SuitePackageStatus> suite;
    bool overlay_service_enabled = false;   // listed in enabled_accessibility_services
    bool accessibility_enabled = false;     // accessibility_enabled = 1
    bool media_listener_enabled = false;    // listed in enabled_notification_listeners
    std::vector<std::pair<std::string, std::string>> main_wifi_appops;  // op, mode
    std::vector<std::string> others_with_wifi;  // user packages whose Wi-Fi app-ops are not locked
    std::vector<std::pair<std::string, std::string>> key_appops;        // op, mode
    std::string device_provisioned;
    std::string geely_device_provisioned;
};

// Pure reader of `appops get PKG OP`: "allow" from "OP: allow; time=...",
// the uid's mode first when the unit also prints "Uid mode: OP: M" (it
// overrides the package's unless it is "default"), "default (M)" from
// "No operations." with
// "Default mode: M", else "unknown".
std::string parse_appop_mode(std::string_view output, std::string_view op);

// Reads the status; none when no unit is attached (reported).
std::optional<UnitStatus> read_unit_status(UnitSession& session);

std::string status_json(const UnitStatus& status);
void print_unit_status(const UnitStatus& status);

// The --status run: one action (transcript and report) that prints the status,
// or with `json` writes only its JSON to standard output. True when a unit was read.
bool run_status(UnitSession& session, bool json);

// The JSON of several units' status: an object keyed by serial, null for a
// unit that could not be read.
std::string several_status_json(const std::vector<std::pair<std::string, std::optional<UnitStatus>>>& by_serial);

// The --status run on several units at once: each unit's status under its
// serial after the table of outcomes (or, with `json`, the JSON of them all
// on standard output). True when every unit was read.
bool run_status_on_units(const UnitSession& base, const std::vector<AttachedDevice>& units, bool json);

}  // namespace installer
