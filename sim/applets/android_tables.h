// What the Android platform of the unit defines: its permissions with their
// protection levels and its app-ops, each from the API level that added it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/applets/unit_state.h"

namespace headunit_applets {

struct PermissionInfo {
    std::string name;
    std::string protection;  // "normal", "dangerous", "signature|privileged|development", ...
    std::string owner;       // defining package ("android" for the platform)
};

// The permission as the unit knows it: the platform's table (for the unit's
// API level), the profile's extra "permissions", then the permissions that
// installed packages declare.
std::optional<PermissionInfo> find_permission(const UnitState& state, const std::string& name);

// The permissions the platform ("android") defines on the unit's API level,
// with the profile's extra ones: what its package report lists as its own.
std::vector<PermissionInfo> platform_permissions(const UnitState& state);

// Runtime permissions are those of base level "dangerous".
bool is_runtime(const std::string& protection);
// Development permissions can be granted with pm grant although they are not runtime.
bool is_development(const std::string& protection);
bool is_normal(const std::string& protection);
// Hard- or soft-restricted platform permissions (the SMS and call-log groups,
// shared storage, background location: Android 10 and later); Android 11's
// report marks them ": restricted=true" among the requested permissions.
bool is_restricted(int sdk, const std::string& name);

struct AppOpInfo {
    std::string name;          // "SYSTEM_ALERT_WINDOW"
    std::string default_mode;  // "allow" or "default"
};

// An op named in either form ("SYSTEM_ALERT_WINDOW" or "android:system_alert_window"),
// when the unit's API level has it.
std::optional<AppOpInfo> find_app_op(int sdk, const std::string& name);

// Protection level text of a manifest protectionLevel value.
std::string protection_to_string(unsigned value);

}  // namespace headunit_applets
