// Plan mode's pure parts: which commands only read, the value a held-back
// write gives, and the unit's answers as the held-back writes would leave
// them, in the forms Android prints: "settings get" (SettingsService: the
// value and a line break, "null" when unset), "settings list" (SettingsService:
// "NAME=VALUE" a line), "pm path" and "pm list packages"
// (PackageManagerShellCommand.runPath / runListPackages: "package:" and the
// path or name, one a line).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/changes/plan_mode.h"
#include "installer/device/package_dump.h"

namespace {

using installer::ChangeSubject;
using Words = std::vector<std::string>;

TEST(PlanModeTest, OnlyReadsPassEverythingElseIsHeldBack) {
    struct Case {
        Words words;
        bool read;
    };
    const std::vector<Case> cases = {
        {{"devices", "-l"}, true},
        {{"shell", "getprop", "ro.build.version.sdk"}, true},
        {{"shell", "dumpsys", "package", "com.a"}, true},
        {{"shell", "pm", "list", "packages", "-3"}, true},
        {{"shell", "pm", "path", "com.a"}, true},
        {{"shell", "settings", "get", "secure", "x"}, true},
        {{"shell", "settings", "--user", "0", "list", "secure"}, true},
        {{"shell", "appops", "get", "--user", "0", "com.a"}, true},
        {{"shell", "cmd", "-l"}, true},
        {{"shell", "cmd", "package", "resolve-content-provider", "--brief", "a.b"}, true},
        {{"shell", "cmd", "deviceidle", "whitelist"}, true},
        {{"shell", "command", "-v", "am"}, true},
        // Writes, installs, starts and anything not known to only read.
        {{"shell", "cmd", "deviceidle", "whitelist", "+com.a"}, false},
        {{"shell", "settings", "put", "secure", "x", "1"}, false},
        {{"shell", "settings", "--user", "0", "delete", "secure", "x"}, false},
        {{"shell", "appops", "set", "com.a", "WIFI_SCAN", "ignore"}, false},
        {{"shell", "cmd", "appops", "set", "com.a", "WIFI_SCAN", "ignore"}, false},
        {{"shell", "pm", "grant", "com.a", "android.permission.CAMERA"}, false},
        {{"shell", "pm", "install", "-i", "com.x", "/data/local/tmp/a.apk"}, false},
        {{"push", "/tmp/a.apk", "/data/local/tmp/a.apk"}, false},
        {{"shell", "am", "start", "-n", "com.a/.Main"}, false},
        {{"shell", "svc", "wifi", "enable"}, false},
        {{"shell", "setprop", "persist.x", "1"}, false},
        {{"shell", "rm", "/data/local/tmp/a.apk"}, false},
        {{"shell", "pm list packages"}, false},  // one word: not a form the program sends, held back
        {{"shell"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer::is_unit_read(c.words), c.read) << testing::PrintToString(c.words);
    }
}

TEST(PlanModeTest, HeldBackWritesGiveTheirValue) {
    const ChangeSubject setting{installer::SubjectKind::setting, "secure", "x", "", ""};
    const ChangeSubject listeners{installer::SubjectKind::setting, "secure", "enabled_notification_listeners", "", ""};
    const ChangeSubject appop{installer::SubjectKind::appop, "", "WIFI_SCAN", "com.a", "0"};
    const ChangeSubject permission{installer::SubjectKind::permission, "", "android.permission.CAMERA", "com.a", ""};
    const ChangeSubject idle{installer::SubjectKind::deviceidle, "", "whitelist", "com.a", ""};
    struct Case {
        ChangeSubject subject;
        Words words;
        std::optional<std::string> now;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {setting, {"shell", "settings", "put", "secure", "x", "1"}, "0", "1"},
        {setting, {"shell", "settings", "--user", "0", "put", "secure", "x", "a:b"}, std::nullopt, "a:b"},
        {setting, {"shell", "settings", "delete", "secure", "x"}, "1", "null"},
        {appop, {"shell", "appops", "set", "--user", "0", "com.a", "WIFI_SCAN", "ignore"}, "allow", "ignore"},
        {permission, {"shell", "pm", "grant", "com.a", "android.permission.CAMERA"}, "revoked", "granted"},
        {permission, {"shell", "pm", "revoke", "--user", "0", "com.a", "android.permission.CAMERA"}, "granted",
         "revoked"},
        {idle, {"shell", "cmd", "deviceidle", "whitelist", "+com.a"}, "not listed", "listed"},
        {idle, {"shell", "cmd", "deviceidle", "whitelist", "-com.a"}, "listed", "not listed"},
        // The vendor's power whitelist is the same list.
        {idle, {"shell", "cmd", "power", "whitelist-add", "com.a"}, "not listed", "listed"},
        // The notification manager's three spellings add the component to the list once.
        {listeners, {"shell", "cmd", "notification", "allow_listener", "b/.L"}, "a/.N", "a/.N:b/.L"},
        {listeners, {"shell", "cmd", "notification", "allow_listener", "b/.L", "0"}, "null", "b/.L"},
        {listeners, {"shell", "cmd", "notification", "allow_listener", "--user", "0", "b/.L"}, "a/.N:b/.L",
         "a/.N:b/.L"},
        {listeners, {"shell", "cmd", "notification", "disallow_listener", "b/.L"}, "b/.L", "null"},
        {listeners, {"shell", "cmd", "notification", "allow_listener", "b/.L"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer::written_value(c.subject, c.words, c.now), c.value) << testing::PrintToString(c.words);
    }
}

// The notification manager writes its list back from the entries it keeps: an
// empty element or "null" among them is gone from what the unit is left with,
// whether the component was on the list already or not.
TEST(PlanModeTest, ListenerListIsPlannedAsTheManagerLeavesIt) {
    const ChangeSubject listeners{installer::SubjectKind::setting, "secure", "enabled_notification_listeners", "", ""};
    const Words allow = {"shell", "cmd", "notification", "allow_listener", "c/.L"};
    const Words disallow = {"shell", "cmd", "notification", "disallow_listener", "c/.L"};
    struct Case {
        Words words;
        std::string now;
        std::string value;
    };
    const std::vector<Case> cases = {
        {allow, "a/.A::b/.B", "a/.A:b/.B:c/.L"},
        {allow, ":a/.A:b/.B:c/.L", "a/.A:b/.B:c/.L"},
        {allow, "a/.A:c/.L:", "a/.A:c/.L"},
        {allow, "null:a/.A", "a/.A:c/.L"},
        {disallow, "a/.A::c/.L", "a/.A"},
        {disallow, "::", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer::written_value(listeners, c.words, c.now), c.value) << c.now;
    }
}

TEST(PlanModeTest, ReadsAnswerAsTheHeldBackWritesWouldLeaveTheUnit) {
    installer::ActionPlan plan;
    plan.values[{installer::SubjectKind::setting, "secure", "enabled_accessibility_services", "", ""}] = "a/.S:b/.T";
    plan.values[{installer::SubjectKind::setting, "secure", "gone", "", ""}] = "null";
    plan.apks["com.new"] = {"new.apk", "com.new", "not installed", "versionCode=1", installer::InstallDecision::install};
    plan.installing.insert("com.new");
    const Words get = {"shell", "settings", "get", "secure", "enabled_accessibility_services"};
    EXPECT_EQ(installer::as_planned(plan, get, {0, "a/.S\n", ""}).stdout_text, "a/.S:b/.T\n");
    // Another key, or another namespace's, is the unit's own answer.
    EXPECT_EQ(installer::as_planned(plan, {"shell", "settings", "get", "global", "gone"}, {0, "5\n", ""}).stdout_text,
              "5\n");
    // SettingsService's list, "NAME=VALUE" a line: changed keys replaced, deleted ones left out.
    const auto listed = installer::as_planned(plan, {"shell", "settings", "list", "secure"},
                                              {0, "enabled_accessibility_services=a/.S\ngone=1\nkept=2\n", ""});
    EXPECT_EQ(listed.stdout_text, "kept=2\nenabled_accessibility_services=a/.S:b/.T\n");
    // An app the plan installs is there for the package manager's lists.
    const auto path = installer::as_planned(plan, {"shell", "pm", "path", "com.new"}, {1, "", ""});
    EXPECT_EQ(path.exit_status, 0);
    EXPECT_EQ(path.stdout_text, "package:/data/app/com.new/base.apk\n");
    EXPECT_EQ(installer::as_planned(plan, {"shell", "pm", "list", "packages", "-3"}, {0, "package:com.old\n", ""})
                  .stdout_text,
              "package:com.old\npackage:com.new\n");
    EXPECT_EQ(installer::as_planned(plan, {"shell", "pm", "list", "packages", "-s"}, {0, "package:android\n", ""})
                  .stdout_text,
              "package:android\n");
    EXPECT_EQ(installer::touched_install(plan, {"shell", "pm", "grant", "com.new", "android.permission.CAMERA"}),
              "com.new");
    EXPECT_EQ(installer::touched_install(plan, {"shell", "settings", "put", "secure", "x", "com.old/.S:com.new/.T"}),
              "com.new");
    EXPECT_EQ(installer::touched_install(plan, {"shell", "pm", "grant", "com.newer", "x"}), "");
}

}  // namespace

namespace {

// The report a planned install's app will print, read by the readers that read
// an installed app's: the permissions it defines as the permission service's
// records (so a grant of its own signature permission is refused as one, not
// as undefined), the runtime ones "-g" grants, the normal ones at install.
TEST(PlanModeTest, APlannedAppsReportReadsAsAnInstalledOnes) {
    installer::PlannedInstall install;
    install.package = "com.a";
    install.version_code = 7;
    install.manifest = installer::ApkManifest{
        {"android.permission.CAMERA", "android.permission.INTERNET", "com.a.permission.OWN"},
        {{"com.a.permission.OWN", "signature|privileged"}},
        {}};
    const std::map<std::string, std::string> platform = {{"android.permission.CAMERA", "dangerous"},
                                                         {"android.permission.INTERNET", "normal"}};
    const std::string report = installer::planned_package_report(install, platform);
    const auto records = installer::parse_permission_records(report);
    ASSERT_TRUE(records.contains("com.a.permission.OWN")) << report;
    EXPECT_EQ(records.at("com.a.permission.OWN"), "signature|privileged");
    EXPECT_EQ(installer::parse_runtime_permissions(report), std::set<std::string>{"android.permission.CAMERA"});
    EXPECT_EQ(installer::parse_install_granted_permissions(report),
              std::set<std::string>{"android.permission.INTERNET"});
}

}  // namespace
