#include "sim/applets/android_tables.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace headunit_applets {

namespace {

struct PlatformPermission {
    const char* name;  // without "android.permission." unless it holds a "."
    const char* protection;
    int since;  // API level that added it
};

// The platform permissions a head unit's apps and this installer deal with.
const PlatformPermission PLATFORM_PERMISSIONS[] = {
    // Runtime permissions.
    {"READ_CALENDAR", "dangerous", 1},
    {"WRITE_CALENDAR", "dangerous", 1},
    {"CAMERA", "dangerous", 1},
    {"READ_CONTACTS", "dangerous", 1},
    {"WRITE_CONTACTS", "dangerous", 1},
    {"GET_ACCOUNTS", "dangerous", 1},
    {"ACCESS_FINE_LOCATION", "dangerous", 1},
    {"ACCESS_COARSE_LOCATION", "dangerous", 1},
    {"ACCESS_BACKGROUND_LOCATION", "dangerous", 29},
    {"RECORD_AUDIO", "dangerous", 1},
    {"READ_PHONE_STATE", "dangerous", 1},
    {"READ_PHONE_NUMBERS", "dangerous", 26},
    {"CALL_PHONE", "dangerous", 1},
    {"ANSWER_PHONE_CALLS", "dangerous", 26},
    {"READ_CALL_LOG", "dangerous", 16},
    {"WRITE_CALL_LOG", "dangerous", 16},
    {"PROCESS_OUTGOING_CALLS", "dangerous", 1},
    {"BODY_SENSORS", "dangerous", 20},
    {"SEND_SMS", "dangerous", 1},
    {"RECEIVE_SMS", "dangerous", 1},
    {"READ_SMS", "dangerous", 1},
    {"READ_EXTERNAL_STORAGE", "dangerous", 16},
    {"WRITE_EXTERNAL_STORAGE", "dangerous", 4},
    {"ACCESS_MEDIA_LOCATION", "dangerous", 29},
    {"ACTIVITY_RECOGNITION", "dangerous", 29},
    {"BLUETOOTH_SCAN", "dangerous", 31},
    {"BLUETOOTH_CONNECT", "dangerous", 31},
    {"POST_NOTIFICATIONS", "dangerous", 33},
    {"NEARBY_WIFI_DEVICES", "dangerous", 33},
    {"READ_MEDIA_IMAGES", "dangerous", 33},
    {"READ_MEDIA_VIDEO", "dangerous", 33},
    {"READ_MEDIA_AUDIO", "dangerous", 33},
    {"READ_MEDIA_VISUAL_USER_SELECTED", "dangerous", 34},
    // Install-time permissions.
    {"INTERNET", "normal", 1},
    {"ACCESS_NETWORK_STATE", "normal", 1},
    {"CHANGE_NETWORK_STATE", "normal", 1},
    {"ACCESS_WIFI_STATE", "normal", 1},
    {"CHANGE_WIFI_STATE", "normal", 1},
    {"CHANGE_WIFI_MULTICAST_STATE", "normal", 4},
    {"BLUETOOTH", "normal", 1},
    {"BLUETOOTH_ADMIN", "normal", 1},
    {"NFC", "normal", 9},
    {"RECEIVE_BOOT_COMPLETED", "normal", 1},
    {"WAKE_LOCK", "normal", 1},
    {"VIBRATE", "normal", 1},
    {"FOREGROUND_SERVICE", "normal", 28},
    {"REQUEST_IGNORE_BATTERY_OPTIMIZATIONS", "normal", 23},
    {"MODIFY_AUDIO_SETTINGS", "normal", 1},
    {"KILL_BACKGROUND_PROCESSES", "normal", 8},
    {"GET_TASKS", "normal", 1},
    {"REORDER_TASKS", "normal", 1},
    {"EXPAND_STATUS_BAR", "normal", 1},
    {"REQUEST_DELETE_PACKAGES", "normal", 26},
    {"SET_WALLPAPER", "normal", 1},
    {"ACCESS_NOTIFICATION_POLICY", "normal", 23},
    {"DISABLE_KEYGUARD", "normal", 1},
    {"QUERY_ALL_PACKAGES", "normal", 30},
    {"USE_FULL_SCREEN_INTENT", "normal", 29},
    {"SCHEDULE_EXACT_ALARM", "normal|appop", 31},
    {"UPDATE_PACKAGES_WITHOUT_USER_ACTION", "normal", 31},
    {"TURN_SCREEN_ON", "normal|appop", 33},
    {"ENFORCE_UPDATE_OWNERSHIP", "normal", 34},
    // Development permissions: not runtime, but pm grant may give them.
    {"WRITE_SECURE_SETTINGS", "signature|privileged|development", 3},
    {"DUMP", "signature|privileged|development", 1},
    {"READ_LOGS", "signature|privileged|development", 1},
    {"CHANGE_CONFIGURATION", "signature|privileged|development", 1},
    {"SET_ANIMATION_SCALE", "signature|privileged|development", 1},
    {"INTERACT_ACROSS_USERS", "signature|privileged|development", 17},
    {"SYSTEM_ALERT_WINDOW", "signature|setup|appop|installer|pre23|development", 1},
    {"PACKAGE_USAGE_STATS", "signature|privileged|development|appop|retailDemo", 21},
    // Signature and privileged permissions: never changeable through the shell.
    {"WRITE_SETTINGS", "signature|preinstalled|appop|pre23", 1},
    {"BIND_NOTIFICATION_LISTENER_SERVICE", "signature", 18},
    {"BIND_ACCESSIBILITY_SERVICE", "signature", 16},
    {"BIND_VPN_SERVICE", "signature", 14},
    {"ACCESS_SURFACE_FLINGER", "signature", 1},
    {"MODIFY_PHONE_STATE", "signature|privileged", 1},
    {"SET_VOLUME_KEY_LONG_PRESS_LISTENER", "signature", 21},
    {"INSTALL_PACKAGES", "signature|privileged", 1},
    {"DELETE_PACKAGES", "signature|privileged", 1},
    {"FORCE_STOP_PACKAGES", "signature|privileged", 1},
    {"REAL_GET_TASKS", "signature|privileged", 21},
    {"MANAGE_ACTIVITY_STACKS", "signature|privileged", 24},
    {"MANAGE_ACTIVITY_TASKS", "signature|privileged", 31},
    {"STATUS_BAR", "signature|privileged", 1},
    {"STATUS_BAR_SERVICE", "signature", 1},
    {"UPDATE_DEVICE_STATS", "signature|privileged", 3},
    {"BLUETOOTH_PRIVILEGED", "signature|privileged", 19},
    {"MANAGE_EXTERNAL_STORAGE", "signature|appop|preinstalled", 30},
    {"MEDIA_CONTENT_CONTROL", "signature|privileged", 19},
    {"REQUEST_INSTALL_PACKAGES", "signature|appop", 23},
    {"NETWORK_SETTINGS", "signature|telephony", 26},
    {"NETWORK_SETUP_WIZARD", "signature|setup", 26},
    {"NETWORK_STACK", "signature", 28},
    {"MAINLINE_NETWORK_STACK", "signature", 29},
    {"OVERRIDE_WIFI_CONFIG", "signature|privileged", 26},
    {"MANAGE_WIFI_NETWORK_SELECTION", "signature|privileged", 33},
    {"CAPTURE_AUDIO_OUTPUT", "signature|privileged", 19},
    {"WRITE_MEDIA_STORAGE", "signature|privileged", 16},
    {"LOCATION_HARDWARE", "signature|privileged", 18},
    {"CONNECTIVITY_INTERNAL", "signature|privileged", 18},
    {"REBOOT", "signature|privileged", 1},
    {"DEVICE_POWER", "signature", 1},
    {"MANAGE_USB", "signature|privileged", 12},
    {"INTERACT_ACROSS_USERS_FULL", "signature|installer", 17},
    // The car service's permissions.
    {"android.car.permission.CAR_INFO", "normal", 28},
    {"android.car.permission.CAR_SPEED", "dangerous", 28},
    {"android.car.permission.CAR_POWERTRAIN", "normal", 28},
    {"android.car.permission.CAR_CONTROL_AUDIO_VOLUME", "signature|privileged", 28},
    {"android.car.permission.CAR_CONTROL_AUDIO_SETTINGS", "signature|privileged", 28},
    {"android.car.permission.CAR_VENDOR_EXTENSION", "signature|privileged", 28},
    {"android.car.permission.CAR_NAVIGATION_MANAGER", "signature|privileged", 28},
};

struct PlatformAppOp {
    const char* name;
    const char* default_mode;
    int since;
};

const PlatformAppOp PLATFORM_APP_OPS[] = {
    {"COARSE_LOCATION", "allow", 19},
    {"FINE_LOCATION", "allow", 19},
    {"GPS", "allow", 19},
    {"VIBRATE", "allow", 19},
    {"READ_CONTACTS", "allow", 19},
    {"WRITE_CONTACTS", "allow", 19},
    {"READ_CALL_LOG", "allow", 19},
    {"WRITE_CALL_LOG", "allow", 19},
    {"READ_CALENDAR", "allow", 19},
    {"WRITE_CALENDAR", "allow", 19},
    {"WIFI_SCAN", "allow", 19},
    {"POST_NOTIFICATION", "allow", 19},
    {"CALL_PHONE", "allow", 19},
    {"READ_SMS", "allow", 19},
    {"WRITE_SETTINGS", "default", 19},
    {"SYSTEM_ALERT_WINDOW", "default", 19},
    {"ACCESS_NOTIFICATIONS", "allow", 19},
    {"CAMERA", "allow", 19},
    {"RECORD_AUDIO", "allow", 19},
    {"PLAY_AUDIO", "allow", 19},
    {"READ_CLIPBOARD", "allow", 19},
    {"WRITE_CLIPBOARD", "allow", 19},
    {"TAKE_MEDIA_BUTTONS", "allow", 19},
    {"TAKE_AUDIO_FOCUS", "allow", 19},
    {"WAKE_LOCK", "allow", 19},
    {"MONITOR_LOCATION", "allow", 19},
    {"MONITOR_HIGH_POWER_LOCATION", "allow", 19},
    {"GET_USAGE_STATS", "default", 21},
    {"MUTE_MICROPHONE", "allow", 21},
    {"TOAST_WINDOW", "allow", 21},
    {"PROJECT_MEDIA", "ignore", 21},
    {"ACTIVATE_VPN", "ignore", 21},
    {"WRITE_WALLPAPER", "allow", 21},
    {"READ_PHONE_STATE", "allow", 23},
    {"READ_EXTERNAL_STORAGE", "allow", 23},
    {"WRITE_EXTERNAL_STORAGE", "allow", 23},
    {"TURN_ON_SCREEN", "allow", 23},
    {"GET_ACCOUNTS", "allow", 23},
    {"RUN_IN_BACKGROUND", "allow", 24},
    {"REQUEST_INSTALL_PACKAGES", "default", 26},
    {"PICTURE_IN_PICTURE", "allow", 26},
    {"RUN_ANY_IN_BACKGROUND", "allow", 28},
    {"CHANGE_WIFI_STATE", "allow", 28},
    {"REQUEST_DELETE_PACKAGES", "allow", 28},
    {"BIND_ACCESSIBILITY_SERVICE", "allow", 28},
    {"START_FOREGROUND", "allow", 28},
    {"ACTIVITY_RECOGNITION", "allow", 29},
    {"LEGACY_STORAGE", "default", 29},
    {"QUERY_ALL_PACKAGES", "default", 30},
    {"MANAGE_EXTERNAL_STORAGE", "default", 30},
    {"NO_ISOLATED_STORAGE", "default", 30},
    {"SCHEDULE_EXACT_ALARM", "default", 31},
    {"MANAGE_MEDIA", "default", 31},
    {"TURN_SCREEN_ON", "default", 33},
    {"USE_FULL_SCREEN_INTENT", "allow", 34},
};

std::string full_permission_name(const char* name) {
    const std::string_view text(name);
    if (text.find('.') != std::string_view::npos) return std::string(text);
    return "android.permission." + std::string(text);
}

std::string base_level(const std::string& protection) {
    return protection.substr(0, protection.find('|'));
}

bool has_flag(const std::string& protection, std::string_view flag) {
    std::size_t start = protection.find('|');
    while (start != std::string::npos) {
        const std::size_t end = protection.find('|', start + 1);
        const std::string_view part =
            std::string_view(protection).substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        if (part == flag) return true;
        start = end;
    }
    return false;
}

}  // namespace

std::optional<PermissionInfo> find_permission(const UnitState& state, const std::string& name) {
    for (const auto& entry : PLATFORM_PERMISSIONS) {
        if (entry.since <= state.sdk && full_permission_name(entry.name) == name)
            return PermissionInfo{name, entry.protection, "android"};
    }
    if (const auto extra = state.permissions.find(name); extra != state.permissions.end())
        return PermissionInfo{name, extra->second, "android"};
    for (const auto& [package_name, package] : state.packages) {
        for (const auto& declared : package.declared_permissions) {
            if (declared.name == name) return PermissionInfo{name, declared.protection, package_name};
        }
    }
    return std::nullopt;
}

std::vector<PermissionInfo> platform_permissions(const UnitState& state) {
    std::vector<PermissionInfo> defined;
    for (const auto& entry : PLATFORM_PERMISSIONS) {
        if (entry.since <= state.sdk) defined.push_back({full_permission_name(entry.name), entry.protection, "android"});
    }
    for (const auto& [name, protection] : state.permissions) defined.push_back({name, protection, "android"});
    return defined;
}

bool is_runtime(const std::string& protection) { return base_level(protection) == "dangerous"; }
bool is_normal(const std::string& protection) { return base_level(protection) == "normal"; }
bool is_development(const std::string& protection) { return has_flag(protection, "development"); }

bool is_restricted(int sdk, const std::string& name) {
    // core/res/AndroidManifest.xml: android:permissionFlags="hardRestricted|softRestricted".
    static const char* const RESTRICTED[] = {
        "SEND_SMS",      "RECEIVE_SMS",    "READ_SMS",       "RECEIVE_WAP_PUSH",       "RECEIVE_MMS",
        "READ_CELL_BROADCASTS", "READ_CALL_LOG", "WRITE_CALL_LOG", "PROCESS_OUTGOING_CALLS",
        "READ_EXTERNAL_STORAGE", "WRITE_EXTERNAL_STORAGE", "ACCESS_BACKGROUND_LOCATION",
    };
    if (sdk < 29) return false;
    for (const char* entry : RESTRICTED) {
        if (full_permission_name(entry) == name) return true;
    }
    return false;
}

std::optional<AppOpInfo> find_app_op(int sdk, const std::string& name) {
    std::string key = name;
    constexpr std::string_view public_prefix = "android:";
    if (key.rfind(public_prefix, 0) == 0) {
        key = key.substr(public_prefix.size());
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const auto& entry : PLATFORM_APP_OPS) {
        if (entry.since <= sdk && key == entry.name) return AppOpInfo{entry.name, entry.default_mode};
    }
    return std::nullopt;
}

std::string protection_to_string(unsigned value) {
    static const char* const BASE[] = {"normal", "dangerous", "signature", "signatureOrSystem"};
    static const std::pair<unsigned, const char*> FLAGS[] = {
        {0x10, "privileged"}, {0x20, "development"},  {0x40, "appop"},    {0x80, "pre23"},
        {0x100, "installer"}, {0x200, "verifier"},    {0x400, "preinstalled"}, {0x800, "setup"},
        {0x1000, "instant"},  {0x2000, "runtime"},    {0x4000, "oem"},    {0x8000, "vendorPrivileged"},
        {0x10000, "textClassifier"}, {0x20000, "wellbeing"}, {0x40000, "documenter"},
        {0x80000, "configurator"}, {0x100000, "incidentReportApprover"}, {0x200000, "appPredictor"},
        {0x800000, "companion"}, {0x1000000, "retailDemo"}, {0x2000000, "recents"}, {0x4000000, "role"},
    };
    std::string text = BASE[value & 0x3];
    for (const auto& [bit, flag] : FLAGS) {
        if (value & bit) text += std::string("|") + flag;
    }
    return text;
}

}  // namespace headunit_applets
