#include "installer/provisioning/full_pass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/kept_reads.h"
#include "installer/device/unit_choice.h"
#include "installer/provisioning/captive_portal.h"
#include "installer/provisioning/main_app_grants.h"
#include "installer/provisioning/package_grants.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/suite_grants.h"
#include "installer/provisioning/wifi_policy.h"

#ifndef PELLARO_CAPTIVE_PORTAL_HOST
#error "PELLARO_CAPTIVE_PORTAL_HOST must name the captive-portal probe host"
#endif

namespace installer {

namespace {

// A setting, and the line printed after it (none when empty).
struct DeviceSetting {
    std::string name_space;
    std::string name;
    std::string value;
    std::string line_after;
};

const std::string CAPTIVE_PORTAL_HOST = PELLARO_CAPTIVE_PORTAL_HOST;
const std::string CAPTIVE_PORTAL_PATH = "/generate_204";

// Settings for side-loading, developer mode, free-form windows, a captive-portal
// probe reachable in the region, GNSS and BLE scanning, and the dashboard's
// navigation speed signals.
const std::vector<DeviceSetting> DEVICE_SETTINGS = {
    {"secure", "install_non_market_apps", "1", ""},
    {"global", "install_non_market_apps", "1", ""},
    {"global", "package_verifier_enable", "0", ""},
    {"global", "verifier_verify_adb_installs", "0", ""},
    {"global", "development_settings_enabled", "1",
     "   • install_non_market_apps = 1, package_verifier отключён, dev mode включён"},
    {"global", "enable_freeform_support", "1", ""},
    {"global", "force_resizable_activities", "1", ""},
    {"global", "captive_portal_mode", "0", ""},
    {"global", "captive_portal_fallback_url", "http://" + CAPTIVE_PORTAL_HOST + CAPTIVE_PORTAL_PATH, ""},
    {"global", "captive_portal_http_url", "http://" + CAPTIVE_PORTAL_HOST + CAPTIVE_PORTAL_PATH, ""},
    {"global", "captive_portal_https_url", "https://" + CAPTIVE_PORTAL_HOST + CAPTIVE_PORTAL_PATH,
     captive_portal_line(CAPTIVE_PORTAL_HOST)},
    {"secure", "force_full_gnss_measurements", "1", ""},
    {"global", "ble_scan_always_enabled", "1", ""},
    {"global", "dashboard_navigation_hud_speed_signals_active_key", "1", ""},
};

const std::vector<SettingWrite> LOCATION_SETTINGS = {{"secure", "location_mode", "3"},
                                                     {"secure", "location_providers_allowed", "+gps,+network"}};
const std::vector<SettingWrite> PROVISIONED_FLAGS = {{"global", "device_provisioned", "1"},
                                                     {"global", "geely_device_provisioned", "1"}};

void print_if_any(const std::string& line) {
    if (!line.empty()) print_line(line);
}

void grant_corvane_extras(UnitSession& session, ActionRecord& record) {
    const std::string& pkg = CORVANE_MAIN_PKG;
    print_line("\n🎨 Дополнительные права для Corvane (" + pkg + "):");

    // Everything up to the whitelists is independent of every answer.
    CommandQueue queue;
    for (const auto& grant : CORVANE_EXPLICIT_PM_GRANTS) {
        queue_command(queue, {"shell", "pm", "grant", pkg, grant.permission},
                      [&grant](const auto&) { print_if_any(grant.line_after); });
    }

    apply_wifi_toolkit_pm_grants(queue, pkg);
    apply_corvane_appops_allow_max(queue, pkg);

    for (const auto& extra : CORVANE_EXTRA_APPOPS) {
        if (extra.for_user0) {
            queue_command(queue, {"shell", "appops", "set", "--user", "0", pkg, extra.op, "allow"});
        } else {
            allow_appop(queue, pkg, extra.op);
        }
    }

    add_to_idle_whitelists(queue, pkg);
    queue_step(queue, [] { print_line("   • whitelist Doze / Power"); });

    // The listeners and location go in the same run: their values come from
    // what the action keeps of the lists, which nothing queued here changes.
    auto listed = read_component_set(session, ENABLED_NOTIFICATION_LISTENERS);
    const std::vector<std::string> declared = notification_listeners_to_enable(session, pkg);
    for (const auto& listener : declared) queue_notification_listener(session, queue, listener, listed);
    // The suite's listener is among the declared ones (it is always added):
    // queued once, as the second request for it would repeat the first.
    if (std::find(declared.begin(), declared.end(), CORVANE_NOTIFICATION_LISTENER) == declared.end()) {
        queue_listener_list(session, queue, {CORVANE_NOTIFICATION_LISTENER}, listed);
    }
    queue_step(queue, [] { print_line("   • notification listeners (если объявлены в APK) + CorvaneMediaSessionListener"); });

    // Wi-Fi scan results need location to be on.
    for (const auto& setting : LOCATION_SETTINGS) {
        queue_command(queue, setting_write_words(setting.name_space, setting.name, setting.value));
    }
    queue_step(queue, [] { print_line("   • location_mode + GPS/сеть (для Wi‑Fi scan)"); });
    run_queue(session, queue);

    run_wifi_enable_sequence(session, record);
    print_line("   • Wi‑Fi включён");

    write_device_provisioned_flags(session);
    print_line("   • Режим разработчика активирован");
}

void grant_satellites(UnitSession& session) {
    print_line("\n🛰️ Satellite-пакеты:");
    bool any_installed = false;
    for (const auto& pkg : SATELLITE_PACKAGES) {
        if (grant_satellite_pkg(session, pkg)) any_installed = true;
    }
    if (!any_installed) print_line("   (satellite-пакетов не установлено — пропуск)");
}

void write_device_settings(UnitSession& session) {
    print_line("\n🌍 Глобальные настройки:");
    CommandQueue queue;
    for (const auto& setting : DEVICE_SETTINGS) {
        queue_command(queue, setting_write_words(setting.name_space, setting.name, setting.value),
                      [&setting](const auto&) { print_if_any(setting.line_after); });
    }
    run_queue(session, queue);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> settings_written_by_pass() {
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(DEVICE_SETTINGS.size() + LOCATION_SETTINGS.size() + PROVISIONED_FLAGS.size() + 5);
    for (const auto& setting : DEVICE_SETTINGS) keys.emplace_back(setting.name_space, setting.name);
    for (const auto& setting : LOCATION_SETTINGS) keys.emplace_back(setting.name_space, setting.name);
    for (const auto& setting : PROVISIONED_FLAGS) keys.emplace_back(setting.name_space, setting.name);
    for (const auto& name : {ACCESSIBILITY_ENABLED, ENABLED_ACCESSIBILITY_SERVICES, ENABLED_NOTIFICATION_LISTENERS}) {
        keys.emplace_back("secure", name);
    }
    keys.emplace_back("global", "wifi_on");
    keys.emplace_back("global", "wifi_sleep_policy");
    return keys;
}

void write_device_provisioned_flags(UnitSession& session) {
    write_settings(session, PROVISIONED_FLAGS);
}

namespace {

// What the pass reads of each app and of the unit before its first write
// (each package's report and app-ops, the settings, the device-idle list):
// independent reads, sent together; the pass then takes them from what the
// action keeps.
void read_ahead(UnitSession& session, const std::vector<std::string>& packages) {
    std::vector<std::vector<std::string>> reads = {{"shell", "settings", "list", "global"},
                                                   {"shell", "settings", "list", "secure"},
                                                   {"shell", "cmd", "deviceidle", "whitelist"}};
    // Whether the suite's apps are there (the satellites' grants and the start ask).
    for (const auto& pkg : {CORVANE_MAIN_PKG, CORVANE_LINK_PKG}) reads.push_back({"shell", "pm", "path", pkg});
    for (const auto& pkg : SATELLITE_PACKAGES) reads.push_back({"shell", "pm", "path", pkg});
    for (const auto& pkg : packages) {
        reads.push_back({"shell", "dumpsys", "package", pkg});
        reads.push_back({"shell", "appops", "get", pkg});
        const bool suite = pkg == CORVANE_MAIN_PKG ||
                           std::find(SATELLITE_PACKAGES.begin(), SATELLITE_PACKAGES.end(), pkg) != SATELLITE_PACKAGES.end();
        // The suite's app-ops are also set for user 0 by name.
        if (suite) reads.push_back({"shell", "appops", "get", "--user", "0", pkg});
    }
    read_kept_all(session, reads);
}

}  // namespace

bool grant_permissions_all(UnitSession& session, ActionRecord& record) {
    print_line("🔍 Сканируем установленные пользовательские приложения...");
    const std::vector<std::string> packages = get_user_packages(session);
    if (packages.empty()) {
        print_line("⚠️ Не найдено пользовательских пакетов. Проверьте подключение.");
        return false;
    }
    read_ahead(session, packages);

    print_line("📦 Найдено пакетов: " + std::to_string(packages.size()));
    for (const auto& pkg : packages) grant_permissions_for_package(session, pkg);

    if (std::find(packages.begin(), packages.end(), CORVANE_MAIN_PKG) != packages.end()) {
        grant_corvane_extras(session, record);
    } else {
        print_line("\n⚠️ Corvane main package not found (" + CORVANE_MAIN_PKG +
                   "); Corvane-specific grants skipped.");
    }

    grant_satellites(session);
    write_device_settings(session);
    apply_wifi_scan_lockdown(session);
    print_line("\n✅ Выдача прав завершена.");
    return true;
}

bool grant_permissions_for_installed_apps(UnitSession& session, ActionRecord& record) {
    begin_step(record, StepKind::unit);
    show_progress(record, "[1/2] Подключение к ГУ…");
    const bool connected = check_device_connected(session);
    if (!connected) print_no_unit(session);
    if (!note_step(record, "unit", connected)) return false;
    begin_step(record, StepKind::provisioning);
    show_progress(record, "[2/2] Выдача прав и настройка…");
    // A pass that found no user packages fails its step (and so the action);
    // the entry itself only answers whether a unit was there.
    note_step(record, "provisioning", grant_permissions_all(session, record));
    return true;
}

}  // namespace installer
