// Wi-Fi rights belong to the main app alone: filters for every grant, and the
// lockdown that closes each provisioning or side-load run.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

extern const std::set<std::string> WIFI_PERMISSION_ALLOWED_PACKAGES;
extern const std::set<std::string> WIFI_PM_PERMISSIONS;
extern const std::vector<std::string> WIFI_LOCKDOWN_PM_REVOKE_PERMISSIONS;
extern const std::set<std::string> WIFI_APPOPS;
extern const std::vector<std::string> WIFI_LOCKDOWN_APPOPS;

bool is_wifi_permission_allowed_package(const std::string& pkg);
std::set<std::string> filter_wifi_pm_permissions(const std::string& pkg,
                                                 const std::set<std::string>& permissions);
std::set<std::string> filter_wifi_appops(const std::string& pkg,
                                         const std::set<std::string>& operations);
// How many of the other apps the lockdown tried to close and closed (every
// Wi-Fi mode of the app taken), and why the others stay open.
struct LockdownCount {
    int attempted = 0;
    int closed = 0;
    std::vector<std::string> why_open;
};

// Pure: the warning of a lockdown that closed fewer apps than it tried
// ("Wi-Fi lockdown: не закрыто приложений 4 из 4 — ..."); empty when it closed all.
std::string lockdown_shortfall(const LockdownCount& count);

bool set_appop_mode(UnitSession& session, const std::string& pkg, const std::string& op, const std::string& mode);
void apply_wifi_scan_lockdown(UnitSession& session);

// Switches Wi-Fi on: "svc wifi enable", global wifi_on = 1, "cmd wifi
// set-wifi-enabled enabled", global wifi_sleep_policy = 2, with a 0.5 s pause
// between each two commands; nothing is printed. True when Wi-Fi was switched
// on by either command and wifi_on was written.
bool run_wifi_enable_sequence(UnitSession& session, ActionRecord& record,
                              const std::vector<std::vector<std::string>>& before = {});

}  // namespace installer
