#include "installer/provisioning/wifi_policy.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "installer/changes/write_record.h"
#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/text.h"

namespace installer {

const std::set<std::string> WIFI_PERMISSION_ALLOWED_PACKAGES = {CORVANE_MAIN_PKG};

// ACCESS_WIFI_STATE is kept out of grants but never taken away: apps read the
// connection state through it.
const std::vector<std::string> WIFI_LOCKDOWN_PM_REVOKE_PERMISSIONS = {
    "android.permission.CHANGE_WIFI_STATE",
    "android.permission.NEARBY_WIFI_DEVICES",
    "android.permission.NETWORK_SETTINGS",
    "android.permission.NETWORK_SETUP_WIZARD",
    "android.permission.NETWORK_STACK",
    "android.permission.MAINLINE_NETWORK_STACK",
    "android.permission.OVERRIDE_WIFI_CONFIG",
    "android.permission.MANAGE_WIFI_NETWORK_SELECTION",
};

// Kept out of every grant to another package: the revoked ones and ACCESS_WIFI_STATE.
const std::set<std::string> WIFI_PM_PERMISSIONS = [] {
    std::set<std::string> permissions(WIFI_LOCKDOWN_PM_REVOKE_PERMISSIONS.begin(),
                                      WIFI_LOCKDOWN_PM_REVOKE_PERMISSIONS.end());
    permissions.insert("android.permission.ACCESS_WIFI_STATE");
    return permissions;
}();

// The unit accepts app-op names both upper case and in the "android:" form.
const std::set<std::string> WIFI_APPOPS = {
    "WIFI_SCAN",
    "CHANGE_WIFI_STATE",
    "android:wifi_scan",
    "android:change_wifi_state",
};

const std::vector<std::string> WIFI_LOCKDOWN_APPOPS = {"WIFI_SCAN", "CHANGE_WIFI_STATE"};

namespace {

std::set<std::string> without(const std::set<std::string>& items,
                              const std::set<std::string>& excluded) {
    std::set<std::string> kept;
    for (const auto& item : items) {
        if (!excluded.contains(item)) kept.insert(item);
    }
    return kept;
}

}  // namespace

bool is_wifi_permission_allowed_package(const std::string& pkg) {
    return WIFI_PERMISSION_ALLOWED_PACKAGES.contains(pkg);
}

std::set<std::string> filter_wifi_pm_permissions(const std::string& pkg,
                                                 const std::set<std::string>& permissions) {
    if (is_wifi_permission_allowed_package(pkg)) return permissions;
    return without(permissions, WIFI_PM_PERMISSIONS);
}

std::set<std::string> filter_wifi_appops(const std::string& pkg,
                                         const std::set<std::string>& operations) {
    if (is_wifi_permission_allowed_package(pkg)) return operations;
    return without(operations, WIFI_APPOPS);
}

std::vector<std::vector<std::string>> appop_mode_forms(const std::string& pkg, const std::string& op,
                                                       const std::string& mode) {
    // Units differ in which front end knows the command and whether it needs
    // an explicit user; the first form that works wins.
    return {
        {"shell", "appops", "set", pkg, op, mode},
        {"shell", "appops", "set", "--user", "0", pkg, op, mode},
        {"shell", "cmd", "appops", "set", pkg, op, mode},
        {"shell", "cmd", "appops", "set", "--user", "0", pkg, op, mode},
    };
}

bool set_appop_mode(UnitSession& session, const std::string& pkg, const std::string& op, const std::string& mode) {
    for (const auto& words : appop_mode_forms(pkg, op, mode)) {
        if (succeeded(run_adb_command(session, words))) return true;
    }
    return false;
}

namespace {

// One app-op mode to set with the first form that works.
struct PendingMode {
    std::string pkg;
    std::vector<std::vector<std::string>> forms;
    bool done = false;
    std::optional<CommandResult> refused = std::nullopt;  // the last form's refusal, while none worked
};

// Sends the first form of every mode together with the revokes, then, round
// by round, the next form of each mode whose last form failed: a form is sent
// only after the one before it failed, as when each mode is set alone.
void set_modes_and_revoke(UnitSession& session, std::vector<PendingMode>& modes,
                          const std::vector<std::vector<std::string>>& revokes) {
    for (std::size_t form = 0; form < 4; ++form) {
        std::vector<std::vector<std::string>> commands;
        std::vector<PendingMode*> sent;
        for (auto& mode : modes) {
            if (mode.done || form >= mode.forms.size()) continue;
            commands.push_back(mode.forms[form]);
            sent.push_back(&mode);
        }
        if (form == 0) commands.insert(commands.end(), revokes.begin(), revokes.end());
        if (commands.empty()) return;
        const auto results = run_adb_batch(session, commands);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            sent[i]->done = succeeded(results[i]);
            if (!sent[i]->done) sent[i]->refused = results[i];
        }
    }
}

// Which of the other apps the modes closed: an app is closed when every one
// of its Wi-Fi modes was taken; the others with why, each reason once.

LockdownCount count_closed(const std::vector<PendingMode>& modes, std::optional<int> sdk) {
    LockdownCount count;
    std::set<std::string> attempted;
    std::set<std::string> open;
    for (const auto& mode : modes) {
        if (is_wifi_permission_allowed_package(mode.pkg)) continue;
        attempted.insert(mode.pkg);
        if (mode.done) continue;
        open.insert(mode.pkg);
        const auto kind = mode.refused ? refusal_kind_of(*mode.refused) : std::nullopt;
        std::string why = mode.refused ? refusal_reason(*mode.refused) : "нет ответа";
        if (const auto refusal = kind ? std::optional(refusal_of_write(*kind, mode.forms.front())) : std::nullopt) {
            const RefusalClass refused = refusal_class(*refusal, sdk);
            if (refused == RefusalClass::build_lacks) {
                why = lacking_words(*refusal);
            } else if (refused == RefusalClass::expected) {
                why = refusal_words(*refusal);
            }
        }
        if (std::find(count.why_open.begin(), count.why_open.end(), why) == count.why_open.end()) {
            count.why_open.push_back(why);
        }
    }
    count.attempted = static_cast<int>(attempted.size());
    count.closed = count.attempted - static_cast<int>(open.size());
    return count;
}

}  // namespace

std::string lockdown_shortfall(const LockdownCount& count) {
    if (count.closed >= count.attempted) return {};
    return "Wi-Fi lockdown: не закрыто приложений " + std::to_string(count.attempted - count.closed) + " из " +
           std::to_string(count.attempted) + " — " + text::join(count.why_open, "; ") +
           ": права на Wi‑Fi не закрыть для других приложений";
}

void apply_wifi_scan_lockdown(UnitSession& session) {
    const std::vector<std::string> packages = get_user_packages(session);
    if (packages.empty()) print_line("   • Wi-Fi lockdown: user-пакеты не найдены");

    int kept = 0;
    std::vector<PendingMode> modes;
    std::vector<std::vector<std::string>> revokes;
    for (const auto& pkg : packages) {
        const bool allowed = is_wifi_permission_allowed_package(pkg);
        if (allowed) ++kept;
        for (const auto& op : WIFI_LOCKDOWN_APPOPS) {
            modes.push_back({pkg, appop_mode_forms(pkg, op, allowed ? "allow" : "ignore")});
        }
        if (allowed) continue;
        for (const auto& permission : WIFI_LOCKDOWN_PM_REVOKE_PERMISSIONS) {
            revokes.push_back({"shell", "pm", "revoke", pkg, permission});
            revokes.push_back({"shell", "pm", "revoke", "--user", "0", pkg, permission});
        }
    }
    set_modes_and_revoke(session, modes, revokes);
    const LockdownCount count = count_closed(modes, release_level(session));

    write_settings(session, {{"global", "wifi_scan_always_enabled", "0"}, {"global", "wifi_scan_throttle_enabled", "1"}});
    print_line("   • Wi-Fi lockdown: Corvane allowed=" + std::to_string(kept) +
               ", user packages blocked=" + std::to_string(count.closed) +
               ", wifi_scan_always_enabled=0");
    if (const auto shortfall = lockdown_shortfall(count); !shortfall.empty()) {
        if (session.record) {
            note_warning(*session.record, shortfall);
        } else {
            print_line("   ⚠️ " + shortfall);
        }
    }
}

bool run_wifi_enable_sequence(UnitSession& session, ActionRecord& record,
                              const std::vector<std::vector<std::string>>& before) {
    // The commands before the switch go in the same run (no pause between them).
    std::vector<std::vector<std::string>> first = before;
    first.push_back({"shell", "svc", "wifi", "enable"});
    const bool switched = succeeded(run_adb_batch(session, first).back());
    fixed_pause(session, record, session.timing.wifi_pause, "ждём Wi-Fi");
    const bool flag_written = succeeded(write_setting(session, "global", "wifi_on", "1"));
    fixed_pause(session, record, session.timing.wifi_pause, "ждём Wi-Fi");
    // Android 9 has no "cmd wifi"; either switch is enough.
    const bool switched_by_cmd =
        succeeded(run_adb_command(session, {"shell", "cmd", "wifi", "set-wifi-enabled", "enabled"}));
    fixed_pause(session, record, session.timing.wifi_pause, "ждём Wi-Fi");
    write_setting(session, "global", "wifi_sleep_policy", "2");
    return (switched || switched_by_cmd) && flag_written;
}

}  // namespace installer
