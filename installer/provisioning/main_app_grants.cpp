#include "installer/provisioning/main_app_grants.h"

namespace installer {

// The main app's own grants beyond its manifest (vendor car and audio
// services, settings, location, install and diagnostics).
const std::vector<ExplicitGrant> CORVANE_EXPLICIT_PM_GRANTS = {
    {"geely.oneos.permission.SERVICE", "   • geely.oneos.permission.SERVICE"},
    {"android.car.permission.CAR_CONTROL_AUDIO_VOLUME", "   • CAR_CONTROL_AUDIO_VOLUME"},
    {"android.car.permission.CAR_INFO", "   • CAR_INFO"},
    {"android.car.permission.CAR_VENDOR_EXTENSION", "   • CAR_VENDOR_EXTENSION"},
    {"android.permission.MODIFY_AUDIO_SETTINGS", "   • MODIFY_AUDIO_SETTINGS"},
    {"android.permission.MEDIA_CONTENT_CONTROL", "   • MEDIA_CONTENT_CONTROL"},
    {"android.permission.WRITE_SECURE_SETTINGS", "   • WRITE_SECURE_SETTINGS"},
    {"android.permission.WRITE_GLOBAL_SETTINGS", "   • WRITE_GLOBAL_SETTINGS"},
    {"android.permission.WRITE_SETTINGS", "   • WRITE_SETTINGS"},
    {"android.permission.SYSTEM_ALERT_WINDOW", "   • SYSTEM_ALERT_WINDOW"},
    {"android.permission.ACCESS_FINE_LOCATION", ""},
    {"android.permission.ACCESS_COARSE_LOCATION", "   • ACCESS_FINE_LOCATION / ACCESS_COARSE_LOCATION"},
    {"android.permission.ACCESS_BACKGROUND_LOCATION", "   • ACCESS_BACKGROUND_LOCATION"},
    {"android.permission.NEARBY_WIFI_DEVICES", "   • NEARBY_WIFI_DEVICES (если система поддерживает)"},
    {"android.permission.POST_NOTIFICATIONS", "   • POST_NOTIFICATIONS"},
    {"android.permission.KILL_BACKGROUND_PROCESSES", "   • KILL_BACKGROUND_PROCESSES"},
    {"android.permission.REQUEST_INSTALL_PACKAGES", ""},
    {"android.permission.INSTALL_PACKAGES", ""},
    {"android.permission.DELETE_PACKAGES", ""},
    {"android.permission.REQUEST_DELETE_PACKAGES", "   • INSTALL / DELETE / REQUEST_INSTALL_PACKAGES"},
    {"android.permission.DUMP", ""},
    {"android.permission.READ_LOGS", "   • DUMP / READ_LOGS"},
};

// MANAGE_EXTERNAL_STORAGE is set a second time for user 0: some units keep
// that app-op per user only.
const std::vector<MainAppOp> CORVANE_EXTRA_APPOPS = {
    {"GET_USAGE_STATS", false},
    {"RUN_IN_BACKGROUND", false},
    {"START_FOREGROUND", false},
    {"REQUEST_INSTALL_PACKAGES", false},
    {"MANAGE_EXTERNAL_STORAGE", false},
    {"MANAGE_EXTERNAL_STORAGE", true},
    {"SYSTEM_ALERT_WINDOW", false},
    {"WRITE_SETTINGS", false},
    {"POST_NOTIFICATION", false},
};

namespace {

const std::string PERMISSION_PREFIX = "android.permission.";

std::vector<std::string> with_prefix(const std::string& prefix, std::vector<std::string> names) {
    for (auto& name : names) name.insert(0, prefix);
    return names;
}

}  // namespace

// Many of these are signature permissions that a stock unit refuses; they are
// asked for anyway because vendor builds grant some of them to platform-signed apps.
const std::vector<std::string> CORVANE_PRIVILEGED_PM_GRANTS = with_prefix(
    PERMISSION_PREFIX,
    {
        "BIND_NOTIFICATION_LISTENER_SERVICE",
        "WRITE_SECURE_SETTINGS",
        "WRITE_GLOBAL_SETTINGS",
        "SYSTEM_ALERT_WINDOW",
        "ACCESS_SURFACE_FLINGER",
        "WRITE_SETTINGS",
        "MODIFY_AUDIO_SETTINGS",
        "MODIFY_PHONE_STATE",
        "DUMP",
        "CHANGE_CONFIGURATION",
        "READ_LOGS",
        "SET_VOLUME_KEY_LONG_PRESS_LISTENER",
        "INSTALL_PACKAGES",
        "DELETE_PACKAGES",
        "FORCE_STOP_PACKAGES",
        "GET_TASKS",
        "REAL_GET_TASKS",
        "MANAGE_ACTIVITY_TASKS",
        "MANAGE_ACTIVITY_STACKS",
        "REORDER_TASKS",
        "STATUS_BAR_SERVICE",
        "EXPAND_STATUS_BAR",
        "UPDATE_DEVICE_STATS",
        "BLUETOOTH_PRIVILEGED",
        "MANAGE_EXTERNAL_STORAGE",
        "READ_INTERNAL_STORAGE",
        "READ_EXTERNAL_STORAGE",
        "WRITE_EXTERNAL_STORAGE",
        "READ_MEDIA_IMAGES",
        "READ_MEDIA_VIDEO",
        "READ_MEDIA_AUDIO",
        "READ_MEDIA_VISUAL_USER_SELECTED",
        "READ_PHONE_STATE",
        "CALL_PHONE",
        "READ_CONTACTS",
        "GET_ACCOUNTS",
        "CAMERA",
        "RECORD_AUDIO",
        "NFC",
        "ACTIVITY_RECOGNITION",
        "UPDATE_PACKAGES_WITHOUT_USER_ACTION",
        "ENFORCE_UPDATE_OWNERSHIP",
        "TURN_SCREEN_ON",
    });

const std::vector<std::string> CORVANE_APPOPS_ALLOW_MAX = {
    "WIFI_SCAN",
    "CHANGE_WIFI_STATE",
    "MANAGE_EXTERNAL_STORAGE",
    "POST_NOTIFICATION",
    "START_FOREGROUND",
    "RUN_IN_BACKGROUND",
    "RUN_ANY_IN_BACKGROUND",
    "REQUEST_INSTALL_PACKAGES",
    "REQUEST_IGNORE_BATTERY_OPTIMIZATIONS",
    "SYSTEM_ALERT_WINDOW",
    "WRITE_SETTINGS",
    "READ_LOGS",
    "SCHEDULE_EXACT_ALARM",
    "USE_FULL_SCREEN_INTENT",
    "TURN_SCREEN_ON",
    "WAKE_LOCK",
    "GET_USAGE_STATS",
    "ACCESS_BACKGROUND_LOCATION",
};

// Shown after the maximal set: the ones the overlay, self-update and usage
// features depend on.
const std::vector<std::string> CORVANE_KEY_APPOPS = {
    "SYSTEM_ALERT_WINDOW",
    "REQUEST_INSTALL_PACKAGES",
    "GET_USAGE_STATS",
};

}  // namespace installer
