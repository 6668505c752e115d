// The simulated unit's shell commands, called as the unit's shell calls them
// (through the DIR/bin links, with HU_STATE set), on real APKs built by aapt.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/sim_applets/applet_fixture.h"
#include "tests/support/apk_builder.h"

namespace {

namespace fs = std::filesystem;
using pellaro_test::ApkSigner;
using pellaro_test::ApkSpec;

const std::vector<std::string> INSTALL_FLAGS = {"-i", "com.android.packageinstaller", "-t", "-g", "-r"};
constexpr const char* APPSTORE = "com.geely.appstore.AppstoreProvider";

class AppletsTest : public pellaro_test::AppletFixture {
protected:
    // Builds the APK and puts it where the program pushes APKs; returns its device path.
    std::string put_apk(const ApkSpec& spec, const std::string& file_name = "app.apk") {
        pellaro_test::build_apk(spec, dir / "fs" / "data" / "local" / "tmp" / file_name);
        return "/data/local/tmp/" + file_name;
    }

    platform::ProcessOutcome install(const ApkSpec& spec, std::vector<std::string> flags = INSTALL_FLAGS) {
        std::vector<std::string> words = {"pm", "install"};
        words.insert(words.end(), flags.begin(), flags.end());
        words.push_back(put_apk(spec));
        return run(words);
    }

    std::string dump(const std::string& package) { return run({"dumpsys", "package", package}).out; }

    nlohmann::json state() {
        std::ifstream in(dir / "state.json");
        return nlohmann::json::parse(in);
    }

    std::vector<nlohmann::json> journal() {
        std::vector<nlohmann::json> lines;
        std::ifstream in(dir / "journal.jsonl");
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
};

ApkSpec app(std::int64_t version_code, ApkSigner signer = ApkSigner::A) {
    ApkSpec spec;
    spec.package = "com.example.app";
    spec.version_code = version_code;
    spec.version_name = "1." + std::to_string(version_code);
    spec.signer = signer;
    spec.activities = {pellaro_test::launcher_activity(".MainActivity")};
    return spec;
}

ApkSpec with_appstore_provider(ApkSpec spec) {
    spec.package = "com.corvane.client";
    spec.providers = {{"com.corvane.hu.launcher.AppListProvider", {APPSTORE}}};
    return spec;
}

struct InstallCase {
    const char* name;
    const char* profile;
    std::vector<ApkSpec> installed_before;
    ApkSpec apk;
    std::vector<std::string> flags;
    int exit;
    const char* answer;  // expected in standard output, then standard error
};

// PackageManagerShellCommand.doCommitSession prints "Success", or "Failure ["
// and the legacy status (PackageManager.installStatusToString: "CODE" or
// "CODE: message") and "]", with status 1; the provider clash's message comes
// from the package manager's scan ("Can't install because provider name A (in
// package P) is already used by Q"), the option errors from its option parser.
TEST_F(AppletsTest, InstallAnswersAsTheUnitsPackageManager) {
    const std::string stock = R"({"extends": "stock"})";
    ApkSpec test_only = app(5);
    test_only.test_only = true;
    const std::vector<InstallCase> cases = {
        {"fresh", "", {}, app(5), INSTALL_FLAGS, 0, "Success"},
        {"update", "", {app(5)}, app(6), INSTALL_FLAGS, 0, "Success"},
        {"same version", "", {app(5)}, app(5), INSTALL_FLAGS, 0, "Success"},
        {"downgrade", "", {app(5)}, app(4), INSTALL_FLAGS, 1, "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"},
        {"other signer",
         "",
         {app(5)},
         app(6, ApkSigner::B),
         INSTALL_FLAGS,
         1,
         "Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.example.app signatures do not match previously "
         "installed version; ignoring!]"},
        {"unsigned over signed", "", {app(5)}, app(6, ApkSigner::none), INSTALL_FLAGS, 1,
         "INSTALL_FAILED_UPDATE_INCOMPATIBLE"},
        {"provider held by a foreign package",
         R"({"extends": "stock", "traits": {"appstore_authority_owner": "com.geely.appstore"}})",
         {},
         with_appstore_provider(app(5)),
         INSTALL_FLAGS,
         1,
         "Failure [INSTALL_FAILED_CONFLICTING_PROVIDER: Package couldn't be installed in /data/app/"
         "com.corvane.client-1: Can't install because provider name com.geely.appstore.AppstoreProvider (in "
         "package com.corvane.client) is already used by com.geely.appstore]"},
        {"installer option rejected", R"({"extends": "stock", "traits": {"pm_rejects_installer_option": true}})",
         {}, app(5), INSTALL_FLAGS, 1, "Error: Unknown option: -i"},
        {"plain install where the installer option is rejected",
         R"({"extends": "stock", "traits": {"pm_rejects_installer_option": true}})",
         {},
         app(5),
         {"-t", "-g", "-r"},
         0,
         "Success"},
        {"test-only package without -t", "", {}, test_only, {"-g", "-r"}, 1, "INSTALL_FAILED_TEST_ONLY"},
        {"replacement refused with -R", "", {app(5)}, app(6), {"-R"}, 1, "INSTALL_FAILED_ALREADY_EXISTS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (*c.profile) use_profile(c.profile);
        for (const auto& before : c.installed_before) ASSERT_EQ(install(before).exit_status, 0);
        const auto answer = install(c.apk, c.flags);
        EXPECT_EQ(answer.exit_status, c.exit);
        EXPECT_NE((answer.out + answer.err).find(c.answer), std::string::npos) << answer.out << answer.err;
        if (c.exit == 0) {
            const auto info = installer::parse_installed_version_info(c.apk.package, dump(c.apk.package));
            ASSERT_TRUE(info.has_value());
            EXPECT_EQ(info->version_code, c.apk.version_code);
            EXPECT_EQ(run({"pm", "path", c.apk.package}).out, "package:/data/app/" + c.apk.package +
                                                                 (c.installed_before.empty() ? "-1" : "-2") +
                                                                 "/base.apk\n");
        }
    }
}

TEST_F(AppletsTest, GarbageIsNotAnApk) {
    std::ofstream(dir / "fs" / "data" / "local" / "tmp" / "broken.apk") << "not a zip";
    const auto answer = run({"pm", "install", "-t", "-g", "-r", "/data/local/tmp/broken.apk"});
    EXPECT_EQ(answer.exit_status, 1);
    EXPECT_EQ(answer.out.rfind("Failure [INSTALL_FAILED_INVALID_APK: ", 0), 0u) << answer.out;
    const auto missing = run({"pm", "install", "-r", "/data/local/tmp/none.apk"});
    EXPECT_NE(missing.exit_status, 0);
    EXPECT_NE(missing.err.find("Can't open file: /data/local/tmp/none.apk"), std::string::npos);
}

TEST_F(AppletsTest, InstalledPackageReadsBackThroughTheProgramsReaders) {
    ApkSpec spec = with_appstore_provider(app(120));
    spec.version_name = "2.4.1";
    spec.uses_permissions = {"android.permission.CAMERA", "android.permission.INTERNET",
                             "android.permission.ACCESS_WIFI_STATE", "geely.oneos.permission.SERVICE"};
    spec.permissions = {{"com.corvane.client.permission.OVERLAY_CONTROL", "signature|appop"}};
    spec.services = {pellaro_test::accessibility_service("com.corvane.hu.service.FloatingOverlayAccessibilityService"),
                     pellaro_test::accessibility_service(".a11y.ShortNamed"),
                     pellaro_test::notification_listener("com.corvane.hu.media.CorvaneMediaSessionListener"),
                     {".vpn.Tunnel", {"android.net.VpnService"}, {}, "android.permission.BIND_VPN_SERVICE", {}}};
    ASSERT_EQ(install(spec).out, "Success\n");

    const std::string report = dump("com.corvane.client");
    const auto info = installer::parse_installed_version_info("com.corvane.client", report);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version_code, 120);
    EXPECT_EQ(info->version_name, "2.4.1");
    EXPECT_EQ(installer::parse_requested_permissions(report),
              (std::set<std::string>(spec.uses_permissions.begin(), spec.uses_permissions.end())));
    EXPECT_EQ(installer::parse_declared_services("com.corvane.client", report,
                                                 installer::ACCESSIBILITY_SERVICE_INTERFACE),
              (std::vector<std::string>{
                  "com.corvane.client/com.corvane.hu.service.FloatingOverlayAccessibilityService",
                  "com.corvane.client/com.corvane.client.a11y.ShortNamed"}));
    EXPECT_EQ(installer::parse_declared_services("com.corvane.client", report,
                                                 installer::NOTIFICATION_LISTENER_INTERFACE),
              (std::vector<std::string>{"com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener"}));
    // -g grants the runtime permission; normal ones are install permissions; the
    // declared app-op permission and the VPN service show in the report.
    EXPECT_NE(report.find("        android.permission.CAMERA: granted=true"), std::string::npos) << report;
    EXPECT_NE(report.find("      android.permission.INTERNET: granted=true"), std::string::npos);
    EXPECT_NE(report.find("      com.corvane.client.permission.OVERLAY_CONTROL: prot=signature|appop"),
              std::string::npos);
    EXPECT_NE(report.find("BIND_VPN_SERVICE"), std::string::npos);

    EXPECT_EQ(installer::provider_owner_from_providers_dump(run({"dumpsys", "package", "providers"}).out, APPSTORE),
              "com.corvane.client");
    use_profile(R"({"extends": "stock", "traits": {"resolve_content_provider": true}})");
    const auto resolved = run({"cmd", "package", "resolve-content-provider", "--brief", APPSTORE});
    EXPECT_EQ(resolved.exit_status, 0);
    EXPECT_EQ(installer::provider_owner_from_output(resolved.out), "com.corvane.client");
    const auto queried = run({"cmd", "package", "query-content-providers", "--brief", "--components", "--query-flags",
                              "0x200", "--authority", APPSTORE});
    EXPECT_EQ(installer::provider_owner_from_output(queried.out), "com.corvane.client");

    const auto unknown = run({"dumpsys", "package", "com.example.absent"});
    EXPECT_EQ(unknown.exit_status, 0);
    EXPECT_FALSE(installer::parse_installed_version_info("com.example.absent", unknown.out).has_value());
    EXPECT_NE(unknown.out.find("Unable to find package: com.example.absent"), std::string::npos);
}

TEST_F(AppletsTest, ServiceRecordsOnlyWhereTheVendorPrintsThem) {
    const std::string overlay = "com.corvane.hu.service.FloatingOverlayAccessibilityService";
    ApkSpec spec = app(1);
    spec.services = {pellaro_test::accessibility_service(overlay),
                     pellaro_test::accessibility_service(".a11y.Short")};
    const std::vector<std::string> expected = {"com.example.app/" + overlay,
                                               "com.example.app/com.example.app.a11y.Short"};
    ASSERT_EQ(install(spec).exit_status, 0);
    const std::string report = dump("com.example.app");
    EXPECT_NE(report.find("com.example.app/" + overlay + " filter "), std::string::npos) << report;
    EXPECT_NE(report.find("com.example.app/.a11y.Short filter "), std::string::npos) << report;
    EXPECT_EQ(report.find("Service ["), std::string::npos);
    EXPECT_EQ(installer::parse_declared_services("com.example.app", report,
                                                 installer::ACCESSIBILITY_SERVICE_INTERFACE),
              expected);

    use_profile(R"({"extends": "stock", "traits": {"service_records": true}})");  // read on every call
    const std::string with_records = dump("com.example.app");
    EXPECT_NE(with_records.find("  Service [com.example.app/.a11y.Short]:"), std::string::npos) << with_records;
    EXPECT_EQ(installer::parse_declared_services("com.example.app", with_records,
                                                 installer::ACCESSIBILITY_SERVICE_INTERFACE),
              expected);
}

TEST_F(AppletsTest, ProviderQueriesOnlyWhereTheVendorAddsThem) {
    use_profile(R"({"extends": "stock", "traits": {"appstore_authority_owner": true}})");
    for (const char* command : {"resolve-content-provider", "query-content-providers"}) {
        const auto answer = run({"cmd", "package", command, "--brief", APPSTORE});
        EXPECT_NE(answer.exit_status, 0);
        EXPECT_EQ(answer.out, "Unknown command: " + std::string(command) + "\n");
    }
    EXPECT_EQ(installer::provider_owner_from_providers_dump(run({"dumpsys", "package", "providers"}).out, APPSTORE),
              "com.geely.appstore");
    use_profile(R"({"extends": "stock", "traits": {"resolve_content_provider": true}})");
    EXPECT_EQ(installer::provider_owner_from_output(
                  run({"cmd", "package", "resolve-content-provider", "--brief", APPSTORE}).out),
              "com.geely.appstore");
    EXPECT_NE(run({"cmd", "package", "resolve-content-provider", "--brief", "com.example.none"}).exit_status, 0);
}

struct GrantCase {
    const char* name;
    std::vector<std::string> words;
    int exit;
    const char* error;  // in standard error; empty: none
};

TEST_F(AppletsTest, GrantAndRevokeAnswers) {
    ApkSpec spec = app(1);
    spec.uses_permissions = {"android.permission.CAMERA", "android.permission.WRITE_SETTINGS",
                             "android.permission.WRITE_SECURE_SETTINGS", "android.permission.READ_INTERNAL_STORAGE"};
    ASSERT_EQ(install(spec, {"-t", "-r"}).exit_status, 0);
    const std::string pkg = "com.example.app";
    const std::vector<GrantCase> cases = {
        {"runtime", {"pm", "grant", pkg, "android.permission.CAMERA"}, 0, ""},
        {"runtime for user 0", {"pm", "grant", "--user", "0", pkg, "android.permission.CAMERA"}, 0, ""},
        {"development", {"pm", "grant", pkg, "android.permission.WRITE_SECURE_SETTINGS"}, 0, ""},
        {"signature",
         {"pm", "grant", pkg, "android.permission.WRITE_SETTINGS"},
         255,
         "\nException occurred while executing 'grant':\njava.lang.SecurityException: Permission "
         "android.permission.WRITE_SETTINGS requested by com.example.app is not a changeable permission type\n"},
        {"unknown to the platform",
         {"pm", "grant", pkg, "android.permission.READ_INTERNAL_STORAGE"},
         255,
         "java.lang.IllegalArgumentException: Unknown permission: android.permission.READ_INTERNAL_STORAGE\n"},
        {"not requested",
         {"pm", "grant", pkg, "android.permission.RECORD_AUDIO"},
         255,
         "java.lang.SecurityException: Package com.example.app has not requested permission "
         "android.permission.RECORD_AUDIO\n"},
        {"unknown package",
         {"pm", "grant", "com.example.absent", "android.permission.CAMERA"},
         255,
         "java.lang.IllegalArgumentException: Unknown package: com.example.absent"},
        {"revoke signature", {"pm", "revoke", pkg, "android.permission.WRITE_SETTINGS"}, 255,
         "is not a changeable permission type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(c.words);
        EXPECT_EQ(answer.exit_status, c.exit);
        EXPECT_EQ(answer.out, "");
        if (*c.error) EXPECT_NE(answer.err.find(c.error), std::string::npos) << answer.err;
        else EXPECT_EQ(answer.err, "");
    }
    EXPECT_NE(dump(pkg).find("        android.permission.CAMERA: granted=true"), std::string::npos);
    EXPECT_NE(dump(pkg).find("      android.permission.WRITE_SECURE_SETTINGS: granted=true"), std::string::npos);
    ASSERT_EQ(run({"pm", "revoke", pkg, "android.permission.CAMERA"}).exit_status, 0);
    EXPECT_NE(dump(pkg).find("        android.permission.CAMERA: granted=false"), std::string::npos);
}

TEST_F(AppletsTest, AUnitThatGrantsSignaturePermissions) {
    use_profile(R"({"extends": "stock", "traits": {"refuse_signature_permissions": false}})");
    ApkSpec spec = app(1);
    spec.uses_permissions = {"android.permission.WRITE_SETTINGS"};
    ASSERT_EQ(install(spec).exit_status, 0);
    EXPECT_EQ(run({"pm", "grant", "com.example.app", "android.permission.WRITE_SETTINGS"}).exit_status, 0);
    EXPECT_NE(dump("com.example.app").find("android.permission.WRITE_SETTINGS: granted=true"), std::string::npos);
}

TEST_F(AppletsTest, SettingsReadNullUntilWritten) {
    EXPECT_EQ(run({"settings", "get", "secure", "install_non_market_apps"}).out, "null\n");
    ASSERT_EQ(run({"settings", "put", "global", "captive_portal_http_url", "http://host/generate_204"}).exit_status, 0);
    EXPECT_EQ(run({"settings", "get", "global", "captive_portal_http_url"}).out, "http://host/generate_204\n");
    EXPECT_EQ(run({"settings", "put", "secure", "accessibility_enabled", "1"}).exit_status, 0);
    EXPECT_EQ(run({"settings", "get", "secure", "accessibility_enabled"}).out, "1\n");
    EXPECT_NE(run({"settings", "get", "vendor", "x"}).exit_status, 0);
}

TEST_F(AppletsTest, AccessibilityThatDoesNotStick) {
    use_profile(R"({"extends": "stock", "traits": {"accessibility_enabled_sticks": false}})");
    ASSERT_EQ(run({"settings", "put", "secure", "accessibility_enabled", "1"}).exit_status, 0);
    EXPECT_EQ(run({"settings", "get", "secure", "accessibility_enabled"}).out, "0\n");
}

struct AppOpCase {
    const char* name;
    std::vector<std::string> words;
    int exit;
    const char* out;
    const char* err;
};

TEST_F(AppletsTest, AppOpsForms) {
    const std::string pkg = "com.radiowave.fm";
    const std::vector<AppOpCase> cases = {
        {"get before any set", {"appops", "get", pkg, "GET_USAGE_STATS"}, 0,
         "No operations.\nDefault mode: default\n", ""},
        {"set", {"appops", "set", pkg, "GET_USAGE_STATS", "allow"}, 0, "", ""},
        {"get", {"appops", "get", pkg, "GET_USAGE_STATS"}, 0, "GET_USAGE_STATS: allow\n", ""},
        {"set for user 0", {"appops", "set", "--user", "0", pkg, "WIFI_SCAN", "ignore"}, 0, "", ""},
        {"public op name", {"cmd", "appops", "get", pkg, "android:wifi_scan"}, 0, "WIFI_SCAN: ignore\n", ""},
        {"unknown op", {"appops", "set", pkg, "READ_LOGS", "allow"}, 255, "",
         "Error: Unknown operation string: READ_LOGS\n"},
        {"unknown mode", {"appops", "set", pkg, "WIFI_SCAN", "maybe"}, 255, "", "Error: Mode maybe is not valid\n"},
        {"unknown package", {"appops", "set", "com.example.absent", "WIFI_SCAN", "allow"}, 255, "",
         "Error: No UID for com.example.absent in user 0\n"},
        {"default clears", {"cmd", "appops", "set", "--user", "0", pkg, "WIFI_SCAN", "default"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(c.words);
        EXPECT_EQ(answer.exit_status, c.exit);
        EXPECT_EQ(answer.out, c.out);
        EXPECT_EQ(answer.err, c.err);
    }
    EXPECT_EQ(run({"appops", "get", pkg}).out, "GET_USAGE_STATS: allow\n");
}

TEST_F(AppletsTest, AppOpsWithoutTheUserForm) {
    use_profile(R"({"extends": "stock", "traits": {"no_appops_user_form": true}})");
    const auto with_user = run({"appops", "set", "--user", "0", "com.radiowave.fm", "WIFI_SCAN", "ignore"});
    EXPECT_NE(with_user.exit_status, 0);
    EXPECT_NE(run({"cmd", "appops", "get", "--user", "0", "com.radiowave.fm"}).exit_status, 0);
    EXPECT_EQ(run({"appops", "set", "com.radiowave.fm", "WIFI_SCAN", "ignore"}).exit_status, 0);
}

TEST_F(AppletsTest, StockUnitPackagesAndRemoval) {
    EXPECT_EQ(run({"pm", "list", "packages", "-3"}).out,
              "package:com.mapline.navigator\npackage:com.radiowave.fm\npackage:com.soundwave.player\n");
    const auto missing = run({"pm", "path", "com.example.absent"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.out, "");
    // The stock navigator declares an app-op permission, listens to notifications
    // and is enabled in the unit's list, like the player's accessibility service.
    const std::string navigator = dump("com.mapline.navigator");
    EXPECT_NE(navigator.find("GUIDANCE_ACCESS: prot=signature|appop"), std::string::npos);
    EXPECT_EQ(installer::parse_declared_services("com.mapline.navigator", navigator,
                                                 installer::NOTIFICATION_LISTENER_INTERFACE),
              (std::vector<std::string>{"com.mapline.navigator/com.mapline.navigator.notify.TripNotificationListener"}));
    EXPECT_EQ(run({"settings", "get", "secure", "enabled_accessibility_services"}).out,
              "com.soundwave.player/com.soundwave.player.control.SteeringKeysService\n");

    struct RemovalCase {
        std::vector<std::string> words;
        int exit;
        const char* out;
    };
    const std::vector<RemovalCase> removals = {
        {{"pm", "uninstall", "--user", "0", "com.example.absent"}, 1, "Failure [not installed for 0]\n"},
        {{"pm", "uninstall", "com.example.absent"}, 1, "Failure [DELETE_FAILED_INTERNAL_ERROR]\n"},
        {{"pm", "uninstall", "com.android.settings"}, 1, "Failure [DELETE_FAILED_INTERNAL_ERROR]\n"},
        {{"pm", "uninstall", "--user", "0", "com.soundwave.player"}, 0, "Success\n"},
    };
    for (const auto& removal : removals) {
        const auto answer = run(removal.words);
        EXPECT_EQ(answer.exit_status, removal.exit) << removal.words.back();
        EXPECT_EQ(answer.out, removal.out) << removal.words.back();
    }
    EXPECT_EQ(run({"pm", "path", "com.soundwave.player"}).exit_status, 1);
    // A removed package leaves the accessibility list, as on a unit.
    EXPECT_EQ(run({"settings", "get", "secure", "enabled_accessibility_services"}).out, "\n");
}

TEST_F(AppletsTest, ActivitiesStartAsAmAndMonkeyReport) {
    ASSERT_EQ(install(app(3)).exit_status, 0);
    const auto started = run({"am", "start", "-n", "com.example.app/.MainActivity"});
    EXPECT_EQ(started.exit_status, 0);
    EXPECT_EQ(started.out, "Starting: Intent { cmp=com.example.app/.MainActivity }\n");
    EXPECT_EQ(started.err, "");
    const auto absent = run({"am", "start", "-n", "com.example.app/.ui.Absent"});
    EXPECT_EQ(absent.exit_status, 0);  // am reports the error in its text only
    EXPECT_NE(absent.err.find("Error: Activity class {com.example.app/com.example.app.ui.Absent} does not exist."),
              std::string::npos);
    const auto home = run({"am", "start", "-a", "android.intent.action.MAIN", "-c", "android.intent.category.HOME"});
    EXPECT_EQ(home.out, "Starting: Intent { act=android.intent.action.MAIN cat=[android.intent.category.HOME] }\n");
    const auto monkey = run({"monkey", "-p", "com.example.app", "-c", "android.intent.category.LAUNCHER", "1"});
    EXPECT_EQ(monkey.exit_status, 0);
    EXPECT_NE(monkey.out.find("Events injected: 1"), std::string::npos);
    EXPECT_EQ(run({"am", "force-stop", "com.android.launcher3"}).exit_status, 0);

    const auto unit = state();
    std::vector<std::string> components;
    for (const auto& start : unit["started_activities"]) components.push_back(start["component"]);
    EXPECT_EQ(components, (std::vector<std::string>{"com.example.app/com.example.app.MainActivity",
                                                    "com.android.launcher3/com.android.launcher3.uioverrides."
                                                    "QuickstepLauncher",
                                                    "com.example.app/com.example.app.MainActivity"}));
    EXPECT_EQ(unit["force_stopped"], nlohmann::json::array({"com.android.launcher3"}));
}

TEST_F(AppletsTest, DeviceServices) {
    use_profile(R"({"extends": "stock", "traits": {"power_whitelist_command": true}})");
    const std::string listener = "com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener";
    struct ServiceCase {
        std::vector<std::string> words;
        int exit;
        const char* out;
    };
    const std::vector<ServiceCase> cases = {
        {{"svc", "wifi", "enable"}, 0, ""},
        {{"cmd", "wifi", "set-wifi-enabled", "enabled"}, 0, ""},
        {{"setprop", "persist.service.wifi.ipcp", "false"}, 0, ""},
        {{"cmd", "deviceidle", "whitelist", "+com.radiowave.fm"}, 0, "Added: com.radiowave.fm\n"},
        {{"cmd", "power", "whitelist-add", "com.radiowave.fm"}, 0, ""},
        {{"cmd", "notification", "allow_listener", listener}, 0, ""},
        {{"cmd", "notification", "allow_listener", listener, "0"}, 0, ""},
        {{"cmd", "notification", "allow_listener", "--user", "0", listener}, 255,
         "Invalid listener - must be a ComponentName\n"},
        {{"cmd", "vendorservice", "x"}, 20, ""},
    };
    for (const auto& c : cases) {
        const auto answer = run(c.words);
        EXPECT_EQ(answer.exit_status, c.exit) << c.words[1];
        EXPECT_EQ(answer.out, c.out) << c.words[1];
    }
    EXPECT_EQ(run({"settings", "get", "global", "wifi_on"}).out, "1\n");
    EXPECT_EQ(run({"settings", "get", "secure", "enabled_notification_listeners"}).out,
              "com.mapline.navigator/com.mapline.navigator.notify.TripNotificationListener:" + listener + "\n");
    const auto unit = state();
    EXPECT_EQ(unit["properties"]["persist.service.wifi.ipcp"], "false");
    EXPECT_EQ(unit["deviceidle_whitelist"], nlohmann::json::array({"com.radiowave.fm"}));
    EXPECT_EQ(unit["wifi_enabled"], true);
}

// The vendor's power whitelist is the device-idle user whitelist: what it adds
// is listed, and taken off, by "cmd deviceidle whitelist".
TEST_F(AppletsTest, PowerWhitelistIsTheDeviceIdleList) {
    struct PowerCase {
        const char* profile;
        int exit;
        const char* listed;
    };
    const std::vector<PowerCase> cases = {
        {R"({"extends": "stock", "traits": {"power_whitelist_command": true}})", 0, "user,com.radiowave.fm,"},
        {R"({"extends": "stock"})", 255, ""},
    };
    for (const auto& c : cases) {
        use_profile(c.profile);
        EXPECT_EQ(run({"cmd", "power", "whitelist-add", "com.radiowave.fm", "com.not.installed"}).exit_status, c.exit);
        const std::string listed = run({"cmd", "deviceidle", "whitelist"}).out;
        EXPECT_EQ(listed.substr(0, listed.rfind(',') + 1), c.listed) << c.profile;
        EXPECT_EQ(listed.find("com.not.installed"), std::string::npos);
        run({"cmd", "deviceidle", "whitelist", "-com.radiowave.fm"});
        EXPECT_EQ(run({"cmd", "deviceidle", "whitelist"}).out, "");
    }
}

TEST_F(AppletsTest, RemovesOnlyInsideTheUnit) {
    const fs::path copy = dir / "fs" / "data" / "local" / "tmp" / "it's; a $name.apk";
    std::ofstream(copy) << "x";
    const fs::path outside = dir / "outside.txt";
    std::ofstream(outside) << "x";
    EXPECT_EQ(run({"rm", "/data/local/tmp/it's; a $name.apk"}).exit_status, 0);
    EXPECT_FALSE(fs::exists(copy));
    const auto again = run({"rm", "/data/local/tmp/it's; a $name.apk"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.err, "rm: /data/local/tmp/it's; a $name.apk: No such file or directory\n");
    fs::create_directory_symlink(dir, dir / "fs" / "data" / "escape");
    EXPECT_NE(run({"rm", "/data/escape/outside.txt"}).exit_status, 0);
    EXPECT_NE(run({"rm", "/../outside.txt"}).exit_status, 0);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(AppletsTest, LatencyTraitIsCheckedAndLeavesTheAnswersAlone) {
    use_profile(R"({"extends": "stock", "traits": {"latency": {"connection_ms": 40, "command_ms": 1}}})");
    const auto answer = run({"settings", "get", "secure", "enabled_notification_listeners"});
    EXPECT_EQ(answer.exit_status, 0);
    EXPECT_EQ(answer.out, "com.mapline.navigator/com.mapline.navigator.notify.TripNotificationListener\n");
    use_profile(R"({"extends": "stock", "traits": {"latency": {"command_ms": "fast"}}})");
    const auto refused = run({"settings", "get", "secure", "enabled_notification_listeners"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("trait \"latency\" must be"), std::string::npos) << refused.err;
}

TEST_F(AppletsTest, JournalRecordsEveryCall) {
    run({"settings", "get", "global", "wifi_on"});
    run({"pm", "path", "com.example.absent"});
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["argv"], nlohmann::json::array({"settings", "get", "global", "wifi_on"}));
    EXPECT_EQ(lines[0]["exit"], 0);
    EXPECT_EQ(lines[1]["argv"], nlohmann::json::array({"pm", "path", "com.example.absent"}));
    EXPECT_EQ(lines[1]["exit"], 1);
    EXPECT_GT(lines[1]["time"].get<double>(), 1.6e9);
    EXPECT_LE(lines[0]["time"].get<double>(), lines[1]["time"].get<double>());
}

TEST_F(AppletsTest, PackageManagerThatNeverAnswers) {
    use_profile(R"({"extends": "stock", "traits": {"pm_never_answers": true}})");
    const std::string apk = put_apk(app(1));
    const auto answer = platform::run_process(
        {(dir / "bin" / "pm").string(), {"install", "-r", apk}, std::nullopt, std::chrono::seconds(2)});
    EXPECT_TRUE(answer.timed_out);
    EXPECT_EQ(answer.out, "");
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["hung"], true);
    EXPECT_EQ(run({"pm", "path", "com.example.app"}).exit_status, 1);  // nothing was installed
}

}  // namespace
