// The full provisioning pass through the real adb client against the simulated
// head unit: what it prints, which applet calls reach the unit, and what the
// unit holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/suite_grants.h"
#include "installer/provisioning/wifi_policy.h"
#include "tests/support/unit_run.h"

namespace unit_run {
namespace {

using installer::CORVANE_LINK_PKG;
using installer::CORVANE_MAIN_PKG;

const std::string CAPTIVE_PORTAL_HOST = PELLARO_CAPTIVE_PORTAL_HOST;

// The stock unit's user apps are a navigator (listener, Wi-Fi permissions, a
// declared signature|appop permission), a player (accessibility service) and
// a radio. The suite adds its main app and the link app.
const AppSpec MAIN_APP{CORVANE_MAIN_PKG,
                       {"android.permission.ACCESS_WIFI_STATE", "android.permission.CHANGE_WIFI_STATE",
                        "android.permission.ACCESS_FINE_LOCATION", "android.permission.RECORD_AUDIO",
                        "android.permission.SYSTEM_ALERT_WINDOW",
                        "android.permission.REQUEST_INSTALL_PACKAGES"},
                       {"com.corvane.hu.service.FloatingOverlayAccessibilityService"},
                       {}};
const AppSpec LINK_APP{CORVANE_LINK_PKG,
                       {"android.permission.ACCESS_WIFI_STATE", "android.permission.CHANGE_WIFI_STATE",
                        "android.permission.RECORD_AUDIO", "android.permission.INSTALL_PACKAGES"},
                       {},
                       {}};

// Entries of other apps that are not installed on the unit any more.
const nlohmann::json FOREIGN_LISTS = {
    {"enabled_notification_listeners",
     "com.zeta.watch/com.zeta.watch.Listener:com.mapline.navigator/com.mapline.navigator.notify."
     "TripNotificationListener"},
    {"enabled_accessibility_services",
     "com.zeta.tts/com.zeta.tts.Reader:com.soundwave.player/com.soundwave.player.control.SteeringKeysService"},
};

const std::vector<std::string> STOCK_USER_APPS = {"com.mapline.navigator", "com.soundwave.player",
                                                  "com.radiowave.fm"};

nlohmann::json unit_without_user_apps() {
    nlohmann::json profile = unit_profile({});
    for (const auto& pkg : STOCK_USER_APPS) profile["packages"][pkg] = nullptr;  // removed from the stock unit
    return profile;
}

struct PutCall {
    std::string name_space;
    std::string name;
    std::string value;
    bool operator==(const PutCall&) const = default;
};

std::vector<PutCall> settings_puts(const std::vector<JournalRecord>& calls) {
    std::vector<PutCall> puts;
    for (const auto& call : calls_starting(calls, {"settings", "put"})) {
        if (call.words.size() == 5) puts.push_back({call.words[2], call.words[3], call.words[4]});
    }
    return puts;
}

// Package and last word of "pm grant [--user 0] PKG PERM" and "[cmd] appops set [--user 0] PKG OP MODE".
struct Target {
    std::string pkg;
    std::string item;
    std::string mode;
};

std::vector<Target> grants(const std::vector<JournalRecord>& calls) {
    std::vector<Target> found;
    for (const auto& call : calls_starting(calls, {"pm", "grant"})) {
        const auto& w = call.words;
        found.push_back({w[w.size() - 2], w.back(), ""});
    }
    return found;
}

std::vector<Target> appop_sets(const std::vector<JournalRecord>& calls) {
    std::vector<Target> found;
    for (const auto& call : calls) {
        const auto& w = call.words;
        const bool plain = w.size() >= 2 && w[0] == "appops" && w[1] == "set";
        const bool via_cmd = w.size() >= 3 && w[0] == "cmd" && w[1] == "appops" && w[2] == "set";
        if (plain || via_cmd) found.push_back({w[w.size() - 3], w[w.size() - 2], w.back()});
    }
    return found;
}

// The counts of "✓ {ok} / ✗ {fail}" in the toolkit summary line.
std::pair<int, int> toolkit_counts(const std::string& line) {
    const auto ok_at = line.find("✓ ");
    const auto fail_at = line.find("✗ ");
    return {std::stoi(line.substr(ok_at + std::string("✓ ").size())),
            std::stoi(line.substr(fail_at + std::string("✗ ").size()))};
}

const std::vector<std::string> MAIN_APP_GRANT_LINES = {
    "   • geely.oneos.permission.SERVICE",
    "   • CAR_CONTROL_AUDIO_VOLUME",
    "   • CAR_INFO",
    "   • CAR_VENDOR_EXTENSION",
    "   • MODIFY_AUDIO_SETTINGS",
    "   • MEDIA_CONTENT_CONTROL",
    "   • WRITE_SECURE_SETTINGS",
    "   • WRITE_GLOBAL_SETTINGS",
    "   • WRITE_SETTINGS",
    "   • SYSTEM_ALERT_WINDOW",
    "   • ACCESS_FINE_LOCATION / ACCESS_COARSE_LOCATION",
    "   • ACCESS_BACKGROUND_LOCATION",
    "   • NEARBY_WIFI_DEVICES (если система поддерживает)",
    "   • POST_NOTIFICATIONS",
    "   • KILL_BACKGROUND_PROCESSES",
    "   • INSTALL / DELETE / REQUEST_INSTALL_PACKAGES",
    "   • DUMP / READ_LOGS",
};

const std::vector<PutCall> DEVICE_SETTINGS_IN_ORDER = {
    {"secure", "install_non_market_apps", "1"},
    {"global", "install_non_market_apps", "1"},
    {"global", "package_verifier_enable", "0"},
    {"global", "verifier_verify_adb_installs", "0"},
    {"global", "development_settings_enabled", "1"},
    {"global", "enable_freeform_support", "1"},
    {"global", "force_resizable_activities", "1"},
    {"global", "captive_portal_mode", "0"},
    {"global", "captive_portal_fallback_url", "http://" + CAPTIVE_PORTAL_HOST + "/generate_204"},
    {"global", "captive_portal_http_url", "http://" + CAPTIVE_PORTAL_HOST + "/generate_204"},
    {"global", "captive_portal_https_url", "https://" + CAPTIVE_PORTAL_HOST + "/generate_204"},
    {"secure", "force_full_gnss_measurements", "1"},
    {"global", "ble_scan_always_enabled", "1"},
    {"global", "dashboard_navigation_hud_speed_signals_active_key", "1"},
};

TEST(FullPassOnUnit, ProvisionsUserAppsMainAppAndSatellite) {
    const auto unit = start_unit(unit_profile({MAIN_APP, LINK_APP}, FOREIGN_LISTS));
    unit_session().timing.wifi_pause = std::chrono::milliseconds(500);  // the program's pause, measured below
    const UnitRun run = run_on_unit(*unit, [](installer::UnitSession& session, installer::ActionRecord& record) { EXPECT_TRUE(installer::grant_permissions_for_installed_apps(session, record)); });
    const auto& lines = run.lines;

    // Sections in order.
    const int scan = find_line(lines, "🔍 Сканируем установленные пользовательские приложения...");
    const int found = find_line(lines, "📦 Найдено пакетов: 5", scan);
    const int main_section = find_line(lines, "🎨 Дополнительные права для Corvane (com.corvane.client):", found);
    const int satellites = find_line(lines, "🛰️ Satellite-пакеты:", main_section);
    const int settings = find_line(lines, "🌍 Глобальные настройки:", satellites);
    const int lockdown = find_line(lines,
                                   "   • Wi-Fi lockdown: Corvane allowed=1, user packages blocked=4, "
                                   "wifi_scan_always_enabled=0",
                                   settings);
    ASSERT_EQ(scan, 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"[1/2] Подключение к ГУ…", "[2/2] Выдача прав и настройка…"}));
    ASSERT_GT(found, scan);
    ASSERT_GT(main_section, found);
    ASSERT_GT(satellites, main_section);
    ASSERT_GT(settings, satellites);
    ASSERT_GT(lockdown, settings);
    EXPECT_EQ(lines.back(), "✅ Выдача прав завершена.");
    EXPECT_EQ(lines[static_cast<std::size_t>(main_section) - 1], "");

    // Per-package grants: every user package has its heading; Wi-Fi rights go to the main app only.
    for (const auto& pkg : {"com.mapline.navigator", "com.soundwave.player", "com.radiowave.fm",
                            CORVANE_MAIN_PKG.c_str(), CORVANE_LINK_PKG.c_str()}) {
        EXPECT_GE(find_line(lines, std::string("▶ Выдача прав для: ") + pkg), 0) << pkg;
        EXPECT_GE(find_line(lines, std::string("   • ") + pkg + " добавлен в whitelist Doze и Power"), 0);
    }
    const int navigator = find_line(lines, "▶ Выдача прав для: com.mapline.navigator");
    EXPECT_EQ(lines[static_cast<std::size_t>(navigator) + 1], "   Запрошено разрешений: 9");
    EXPECT_GE(find_line(lines, "     ✓ android.permission.ACCESS_FINE_LOCATION", navigator), 0);
    EXPECT_GE(find_line(lines, "     ✗ appops GUIDANCE_ACCESS (требуется root или недоступно)", navigator), 0);
    EXPECT_GE(find_line(lines,
                        "     ✗ android.permission.INSTALL_PACKAGES – не может быть выдано через ADB "
                        "(требуется root или диалог)"),
              0);
    for (const auto& grant : grants(run.calls)) {
        if (grant.pkg != CORVANE_MAIN_PKG) {
            EXPECT_FALSE(installer::WIFI_PM_PERMISSIONS.contains(grant.item)) << grant.pkg << " " << grant.item;
        }
    }
    for (const auto& set : appop_sets(run.calls)) {
        if (set.pkg != CORVANE_MAIN_PKG && installer::WIFI_APPOPS.contains(set.item)) {
            EXPECT_EQ(set.mode, "ignore") << set.pkg << " " << set.item;
        }
    }
    const auto& packages = run.state.at("packages");
    EXPECT_EQ(packages.at(CORVANE_MAIN_PKG).at("appops").at("WIFI_SCAN"), "allow");
    EXPECT_EQ(packages.at(CORVANE_MAIN_PKG).at("appops").at("CHANGE_WIFI_STATE"), "allow");
    for (const auto& pkg : {"com.mapline.navigator", "com.radiowave.fm", CORVANE_LINK_PKG.c_str()}) {
        EXPECT_EQ(packages.at(pkg).at("appops").at("WIFI_SCAN"), "ignore") << pkg;
        EXPECT_EQ(packages.at(pkg).at("appops").at("CHANGE_WIFI_STATE"), "ignore") << pkg;
    }

    // The main app's section: explicit grants, toolkit, app-op maximum, key app-ops, then the rest.
    const std::vector<std::string> grant_lines(lines.begin() + main_section + 1,
                                               lines.begin() + main_section + 1 +
                                                   static_cast<int>(MAIN_APP_GRANT_LINES.size()));
    EXPECT_EQ(grant_lines, MAIN_APP_GRANT_LINES);
    const int toolkit = find_prefix(lines, "   • WIFI_TOOLKIT pm grant: ✓ ", main_section);
    ASSERT_EQ(toolkit, main_section + 1 + static_cast<int>(MAIN_APP_GRANT_LINES.size()));
    const auto [ok, failed] = toolkit_counts(lines[static_cast<std::size_t>(toolkit)]);
    EXPECT_EQ(ok + failed, 86);
    EXPECT_GT(failed, 0);
    EXPECT_TRUE(lines[static_cast<std::size_t>(toolkit)].ends_with(" (signature-only часть всегда ✗ — норма)"));
    const std::vector<std::string> after_toolkit(lines.begin() + toolkit + 1, lines.begin() + toolkit + 9);
    EXPECT_EQ(after_toolkit,
              (std::vector<std::string>{
                  "   • appops allow max: 18 ops применены",
                  "   • key appops: SYSTEM_ALERT_WINDOW=allow | "
                  "REQUEST_INSTALL_PACKAGES=allow | GET_USAGE_STATS=allow",
                  "   • whitelist Doze / Power",
                  "   • notification listeners (если объявлены в APK) + CorvaneMediaSessionListener",
                  "   • location_mode + GPS/сеть (для Wi‑Fi scan)",
                  "   • Wi‑Fi включён",
                  "   • Режим разработчика активирован",
                  "",
              }));

    // The satellite: the app-op maximum without the two Wi-Fi app-ops, and its manifest grants.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + satellites + 1, lines.begin() + satellites + 6),
              (std::vector<std::string>{
                  "",
                  "▶ Satellite-grants для: com.corvane.link",
                  "   • appops allow max: 16 ops применены",
                  "   • key appops: SYSTEM_ALERT_WINDOW=allow | "
                  "REQUEST_INSTALL_PACKAGES=allow | GET_USAGE_STATS=allow",
                  "   • requested permissions из манифеста: 2 обработано",
              }));

    // Lists: other apps' entries stay, the result is in code-point order.
    EXPECT_EQ(secure_setting(run.state, "enabled_notification_listeners"),
              "com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener:"
              "com.mapline.navigator/com.mapline.navigator.notify.TripNotificationListener:"
              "com.zeta.watch/com.zeta.watch.Listener");
    EXPECT_EQ(secure_setting(run.state, "enabled_accessibility_services"),
              "com.corvane.client/com.corvane.hu.service.FloatingOverlayAccessibilityService:"
              "com.soundwave.player/com.soundwave.player.control.SteeringKeysService:"
              "com.zeta.tts/com.zeta.tts.Reader");
    EXPECT_EQ(secure_setting(run.state, "accessibility_enabled"), "1");

    // Device settings in table order, one after the other, with the captive-portal probe.
    const auto puts = settings_puts(run.calls);
    const auto first = std::find(puts.begin(), puts.end(), DEVICE_SETTINGS_IN_ORDER.front());
    ASSERT_NE(first, puts.end());
    ASSERT_GE(puts.end() - first, static_cast<std::ptrdiff_t>(DEVICE_SETTINGS_IN_ORDER.size()));
    EXPECT_EQ(std::vector<PutCall>(first, first + static_cast<std::ptrdiff_t>(DEVICE_SETTINGS_IN_ORDER.size())),
              DEVICE_SETTINGS_IN_ORDER);
    EXPECT_EQ(lines[static_cast<std::size_t>(settings) + 1],
              "   • install_non_market_apps = 1, package_verifier отключён, dev mode включён");
    EXPECT_EQ(lines[static_cast<std::size_t>(settings) + 2], "   • captive portal → Yandex (РФ)");

    // Lockdown: settings and revokes for every package but the main app.
    EXPECT_EQ(global_setting(run.state, "wifi_scan_always_enabled"), "0");
    EXPECT_EQ(global_setting(run.state, "wifi_scan_throttle_enabled"), "1");
    std::set<std::string> revoked_from;
    for (const auto& call : calls_starting(run.calls, {"pm", "revoke"})) revoked_from.insert(call.words[call.words.size() - 2]);
    EXPECT_EQ(revoked_from, (std::set<std::string>{"com.mapline.navigator", "com.radiowave.fm", "com.soundwave.player",
                                                   CORVANE_LINK_PKG}));
    EXPECT_EQ(calls_starting(run.calls, {"pm", "revoke"}).size(), 4u * 16u);

    // Wi-Fi switch-on: four commands with a pause of about half a second between each two.
    const std::vector<std::vector<std::string>> wifi_sequence = {
        {"svc", "wifi", "enable"},
        {"settings", "put", "global", "wifi_on", "1"},
        {"cmd", "wifi", "set-wifi-enabled", "enabled"},
        {"settings", "put", "global", "wifi_sleep_policy", "2"},
    };
    std::vector<double> times;
    for (const auto& words : wifi_sequence) {
        const auto matching = calls_starting(run.calls, words);
        ASSERT_EQ(matching.size(), 1u) << words[0] << " " << words[1];
        times.push_back(matching.front().time);
    }
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 0.45) << "pause before step " << i;
        EXPECT_LE(times[i] - times[i - 1], 2.5) << "pause before step " << i;
    }
    EXPECT_TRUE(run.state.at("wifi_enabled").get<bool>());
    EXPECT_EQ(global_setting(run.state, "geely_device_provisioned"), "1");
    EXPECT_EQ(secure_setting(run.state, "location_providers_allowed"), "+gps,+network");
}

TEST(FullPassOnUnit, WithoutTheMainAppEverythingElseStillRuns) {
    const auto unit = start_unit(unit_profile({}));
    const UnitRun run = run_on_unit(*unit, installer::grant_permissions_all);
    const auto& lines = run.lines;

    const int warning = find_line(lines,
                                  "⚠️ Corvane main package not found (com.corvane.client); Corvane-specific grants "
                                  "skipped.");
    ASSERT_GT(warning, 0);
    EXPECT_EQ(lines[static_cast<std::size_t>(warning) - 1], "");
    EXPECT_EQ(find_prefix(lines, "🎨"), -1);
    const int satellites = find_line(lines, "🛰️ Satellite-пакеты:", warning);
    ASSERT_GT(satellites, warning);
    EXPECT_EQ(lines[static_cast<std::size_t>(satellites) + 1], "   (satellite-пакетов не установлено — пропуск)");
    EXPECT_GT(find_line(lines, "🌍 Глобальные настройки:", satellites), satellites);
    EXPECT_GE(find_line(lines,
                        "   • Wi-Fi lockdown: Corvane allowed=0, user packages blocked=3, wifi_scan_always_enabled=0"),
              0);
    EXPECT_EQ(lines.back(), "✅ Выдача прав завершена.");
    EXPECT_EQ(grants(run.calls).empty(), false);
    for (const auto& set : appop_sets(run.calls)) EXPECT_NE(set.pkg, CORVANE_MAIN_PKG);
    EXPECT_TRUE(calls_starting(run.calls, {"svc", "wifi"}).empty());
    EXPECT_EQ(global_setting(run.state, "captive_portal_https_url"),
              "https://" + CAPTIVE_PORTAL_HOST + "/generate_204");
}

TEST(FullPassOnUnit, WithoutUserPackagesNothingIsWritten) {
    const auto unit = start_unit(unit_without_user_apps());
    const UnitRun run = run_on_unit(*unit, [](installer::UnitSession& session, installer::ActionRecord& record) { EXPECT_TRUE(installer::grant_permissions_for_installed_apps(session, record)); });

    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "[1/2] Подключение к ГУ…", "[2/2] Выдача прав и настройка…",
                             "🔍 Сканируем установленные пользовательские приложения...",
                             "⚠️ Не найдено пользовательских пакетов. Проверьте подключение.",
                         }));
    ASSERT_FALSE(run.calls.empty());
    for (const auto& call : run.calls) {
        EXPECT_EQ(call.words, (std::vector<std::string>{"pm", "list", "packages", "-3"}));
    }
}

TEST(FullPassOnUnit, WithoutAUnitTheMenuEntryStops) {
    const auto unit = start_unit(unit_profile({}));
    pellaro_test::run_adb(*unit, {"disconnect", unit->serial});
    const UnitRun run = run_on_unit(*unit, [](installer::UnitSession& session, installer::ActionRecord& record) { EXPECT_FALSE(installer::grant_permissions_for_installed_apps(session, record)); });
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "[1/2] Подключение к ГУ…", "❌ Нет подключения к ГУ.",
                                   unit_run::no_unit_advice(unit_run::unit_session())}));
    EXPECT_TRUE(run.calls.empty());
}

TEST(FullPassOnUnit, UnitWithoutAppopsUserFormThatRefusesSignaturePermissions) {
    const auto unit = start_unit(unit_profile({MAIN_APP, LINK_APP}, nlohmann::json::object(),
                                              {{"no_appops_user_form", true}, {"refuse_signature_permissions", true}}));
    const UnitRun run = run_on_unit(*unit, installer::grant_permissions_all);
    const auto& lines = run.lines;

    EXPECT_EQ(lines.back(), "✅ Выдача прав завершена.");
    // The explicit-user forms fail; the plain forms carry every app-op.
    const auto user_form = calls_starting(run.calls, {"appops", "set", "--user"});
    ASSERT_FALSE(user_form.empty());
    for (const auto& call : user_form) EXPECT_NE(call.exit, 0);
    EXPECT_GE(find_line(lines, "   • appops allow max: 18 ops применены"), 0);
    EXPECT_GE(find_line(lines, "   • appops allow max: 16 ops применены"), 0);
    std::set<std::string> main_ops;
    for (const auto& set : appop_sets(run.calls)) {
        if (set.pkg == CORVANE_MAIN_PKG && set.mode == "allow") main_ops.insert(set.item);
    }
    for (const auto& op : installer::CORVANE_APPOPS_ALLOW_MAX) EXPECT_TRUE(main_ops.contains(op)) << op;
    EXPECT_EQ(run.state.at("packages").at(CORVANE_MAIN_PKG).at("appops").at("GET_USAGE_STATS"), "allow");
    EXPECT_GE(find_line(lines,
                        "   • Wi-Fi lockdown: Corvane allowed=1, user packages blocked=4, wifi_scan_always_enabled=0"),
              0);
    // Signature permissions are refused and said so; the toolkit counts them as failures.
    EXPECT_GE(find_line(lines,
                        "     ✗ android.permission.INSTALL_PACKAGES – не может быть выдано через ADB "
                        "(требуется root или диалог)"),
              0);
    const int toolkit = find_prefix(lines, "   • WIFI_TOOLKIT pm grant: ✓ ");
    ASSERT_GE(toolkit, 0);
    const auto [ok, failed] = toolkit_counts(lines[static_cast<std::size_t>(toolkit)]);
    EXPECT_EQ(ok + failed, 86);
    // Of the 43 the main app requests RECORD_AUDIO (runtime) and SYSTEM_ALERT_WINDOW (a development
    // permission): only those two pass, in both forms.
    EXPECT_EQ(ok, 4);
}

TEST(FullPassOnUnit, UnitDroppingOffHalfwayGetsFailureLinesToTheEnd) {
    const auto unit = start_unit(unit_profile({MAIN_APP, LINK_APP}, nlohmann::json::object(),
                                              {{"drop_after_commands", 40}}));
    // One adb run per command, so that the drop falls halfway through the pass.
    unit_run::unit_session().pipelining = false;
    const UnitRun run = run_on_unit(*unit, installer::grant_permissions_all);
    const auto& lines = run.lines;

    EXPECT_EQ(lines.back(), "✅ Выдача прав завершена.");
    EXPECT_LE(run.calls.size(), 40u);
    EXPECT_GE(find_line(lines, "   Не удалось получить список запрошенных разрешений."), 0);
    const int toolkit = find_prefix(lines, "   • WIFI_TOOLKIT pm grant: ✓ 0 / ✗ 86");
    EXPECT_GE(toolkit, 0);
    EXPECT_GE(find_line(lines,
                        "   • Wi-Fi lockdown: user-пакеты не найдены"),
              0);
}

TEST(WifiLockdownOnUnit, NoUserPackagesStillWritesTheScanSettings) {
    const auto unit = start_unit(unit_without_user_apps());
    const UnitRun run = run_on_unit(*unit, installer::apply_wifi_scan_lockdown);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "   • Wi-Fi lockdown: user-пакеты не найдены",
                             "   • Wi-Fi lockdown: Corvane allowed=0, user packages blocked=0, wifi_scan_always_enabled=0",
                         }));
    EXPECT_EQ(settings_puts(run.calls), (std::vector<PutCall>{{"global", "wifi_scan_always_enabled", "0"},
                                                              {"global", "wifi_scan_throttle_enabled", "1"}}));
}

TEST(WifiLockdownOnUnit, PackagesWhoseAppOpsNoFormSetsAreNotCountedButStillRevoked) {
    // Android 4.3 knows neither Wi-Fi app-op: every form fails for both.
    nlohmann::json profile = unit_profile({MAIN_APP});
    profile["sdk"] = 18;
    const auto unit = start_unit(profile);
    const UnitRun run = run_on_unit(*unit, installer::apply_wifi_scan_lockdown);
    // None closed: the line says so, and why, once for each app-op.
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "   • Wi-Fi lockdown: Corvane allowed=1, user packages blocked=0, wifi_scan_always_enabled=0",
                             "   ⚠️ Wi-Fi lockdown: не закрыто приложений 3 из 3 — операции WIFI_SCAN нет в этой версии "
                             "Android; операции CHANGE_WIFI_STATE нет в этой версии Android: права на Wi‑Fi не закрыть "
                             "для других приложений"}));
    for (const auto& pkg : STOCK_USER_APPS) {
        int attempts = 0;
        for (const auto& set : appop_sets(run.calls)) attempts += set.pkg == pkg ? 1 : 0;
        EXPECT_EQ(attempts, 8) << pkg;  // four forms for each of the two app-ops
        int revokes = 0;
        for (const auto& call : calls_starting(run.calls, {"pm", "revoke"})) {
            if (call.words[call.words.size() - 2] == pkg) ++revokes;
        }
        EXPECT_EQ(revokes, 16) << pkg;
    }
    for (const auto& call : run.calls) {
        if (call.words[0] == "appops" || call.words[0] == "cmd") {
            EXPECT_NE(call.exit, 0);
        }
    }
}

// A slow unit with many apps: the lockdown's commands (about 18 per app) go in
// sessions whose limits grow with the commands they hold, so a run whose
// commands all answer is never cut. The figures are the field's (60 apps,
// 200 ms a command, a general limit of 120 s and 1 s per command in a
// session) divided by ten, which keeps the ratio of each command's time to the
// limits and the test short.
TEST(WifiLockdownOnUnit, SixtyAppsOnASlowUnitPassWithoutACut) {
    std::vector<AppSpec> apps;
    for (int i = 0; i < 60; ++i) {
        apps.push_back({"com.fleet.app" + std::to_string(i), {"android.permission.ACCESS_WIFI_STATE"}, {}, {}});
    }
    const auto unit = start_unit(
        unit_profile(apps, nlohmann::json::object(), {{"latency", {{"connection_ms", 4}, {"command_ms", 20}}}}));
    installer::UnitSession& session = unit_session();
    session.timing.adb_run = std::chrono::seconds(12);
    session.timing.session_command = std::chrono::milliseconds(100);
    const UnitRun run = run_on_unit(*unit, installer::apply_wifi_scan_lockdown);
    EXPECT_EQ(run.lines, std::vector<std::string>{
                             "   • Wi-Fi lockdown: Corvane allowed=0, user packages blocked=63, wifi_scan_always_enabled=0"});
    // Every revoke reached the unit once: nothing was cut and run again.
    EXPECT_EQ(calls_starting(run.calls, {"pm", "revoke"}).size(), 63u * 16u);
}

}  // namespace
}  // namespace unit_run
