// Every reader of the program over every capture in tests/captures: each
// answer a unit gave must be one the reader that takes it recognises, and a
// capture whose answer a reader cannot read fails naming the command and the
// reader. The capabilities a capture holds the reads of must hold; a capture
// from the field may hold only some (android10-partial.json is the android10
// capture cut down). The shipped captures are probes of the simulated unit's
// release profiles (scripts/capture-sim-profiles.sh); captures from real units
// are added beside them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/inspect/capture.h"
#include "installer/inspect/probe_verdict.h"

namespace {

using installer::CapturedCommand;
using installer::UnitCapture;

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::filesystem::path> capture_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(PELLARO_CAPTURES_DIR)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

UnitCapture shipped(const std::string& name) {
    return installer::parse_capture(read_text(std::filesystem::path(PELLARO_CAPTURES_DIR) / name));
}

CapturedCommand& answer_to(UnitCapture& capture, const std::vector<std::string>& words) {
    for (auto& command : capture.commands) {
        if (!command.input && command.words == words) return command;
    }
    throw std::runtime_error("the capture holds no answer to " + words.back());
}

std::string unread_text(const std::vector<installer::UnreadAnswer>& unread) {
    std::string text;
    for (const auto& answer : unread) text += answer.command + " [" + answer.reader + "]: " + answer.why + "\n";
    return text;
}

TEST(ShippedCaptures, EveryAnswerIsReadAndEveryCapabilityItHoldsHolds) {
    const auto files = capture_files();
    ASSERT_GE(files.size(), 5u) << "tests/captures holds the four release profiles' captures and a partial one";
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const UnitCapture capture = installer::parse_capture(read_text(file));
        EXPECT_FALSE(capture.commands.empty());
        const auto unread = installer::unread_answers(capture);
        EXPECT_TRUE(unread.empty()) << unread_text(unread);
        std::size_t held = 0;
        for (const auto& check : installer::assess_capture(capture)) {
            if (!installer::capture_holds_capability(capture, check.id)) continue;
            ++held;
            EXPECT_EQ(check.mark, installer::CapabilityMark::ok) << check.id << ": " << check.reason;
        }
        EXPECT_GE(held, 1u) << "the capture holds the reads of no capability";
    }
}

// A whole probe's capture holds every capability; the cut-down one from the
// field only those whose reads it kept, and the others say what was not asked.
TEST(ShippedCaptures, WholeProbesHoldEveryCapabilityAPartialOneSome) {
    for (const char* name : {"android9.json", "android10.json", "android11.json", "android12.json"}) {
        const UnitCapture capture = shipped(name);
        for (const auto& check : installer::assess_capture(capture)) {
            EXPECT_TRUE(installer::capture_holds_capability(capture, check.id)) << name << ": " << check.id;
        }
    }
    const UnitCapture partial = shipped("android10-partial.json");
    std::vector<std::string> held, not_held;
    for (const auto& check : installer::assess_capture(partial)) {
        (installer::capture_holds_capability(partial, check.id) ? held : not_held).push_back(check.id);
    }
    EXPECT_EQ(held, (std::vector<std::string>{"device", "package_list", "package_path", "notification_command",
                                              "framed_session", "activity_start"}));
    EXPECT_EQ(not_held, (std::vector<std::string>{"package_versions", "permissions", "services", "provider_owner",
                                                  "appops", "settings"}));
    for (const auto& check : installer::assess_capture(partial)) {
        if (check.id == "appops" || check.id == "settings" || check.id == "package_versions") {
            EXPECT_TRUE(check.reason.starts_with("не спрошено (")) << check.id << ": " << check.reason;
        }
    }
}

// The capture's one unread answer is the one to these words, refused by this reader.
void expect_refused_by(const UnitCapture& capture, const std::vector<std::string>& words, const std::string& reader) {
    const auto unread = installer::unread_answers(capture);
    ASSERT_EQ(unread.size(), 1u) << unread_text(unread);
    std::string command;
    for (const auto& word : words) command += (command.empty() ? "" : " ") + word;
    EXPECT_EQ(unread[0].command, command);
    EXPECT_EQ(unread[0].reader, reader);
    EXPECT_FALSE(unread[0].why.empty());
}

struct Alteration {
    const char* name;
    std::vector<std::string> words;  // the answer altered (or added)
    std::function<void(CapturedCommand&)> alter;
    const char* reader;              // the reader expected to refuse it
};

const std::string SETTINGS = "com.android.settings";

// Altered forms an unknown vendor build could print; each must be refused by
// the reader that takes it, with the command named.
const std::vector<Alteration> ALTERATIONS = {
    {"VersionLinesRenamed", {"shell", "dumpsys", "package", "android"},
     [](CapturedCommand& c) {
         for (std::size_t at; (at = c.out.find("versionCode=")) != std::string::npos;) c.out.replace(at, 12, "vc=");
     },
     "parse_installed_version_info, parse_requested_permissions"},
    {"PackageListWithoutPrefix", {"shell", "pm", "list", "packages"},
     [](CapturedCommand& c) { c.out = "android\ncom.android.settings\n"; }, "parse_user_packages"},
    {"AppOpModeInAnotherForm", {"shell", "appops", "get", SETTINGS, "WIFI_SCAN"},
     [](CapturedCommand& c) { c.out = "WIFI_SCAN -> allowed\n"; }, "parse_appop_mode"},
    {"SettingOnTwoLines", {"shell", "settings", "get", "global", "wifi_on"},
     [](CapturedCommand& c) { c.out = "Value:\n1\n"; }, "settings get"},
    {"SdkLevelNotANumber", {"shell", "getprop", "ro.build.version.sdk"},
     [](CapturedCommand& c) { c.out = "thirty\n"; }, "getprop"},
    {"ServiceListWithoutHeading", {"shell", "cmd", "-l"},
     [](CapturedCommand& c) { c.out = "activity\npackage\n"; }, "cmd -l"},
    {"PackagePathAnswersNoise", {"shell", "pm", "path", SETTINGS},
     [](CapturedCommand& c) { c.out = "/system/priv-app/Settings/Settings.apk\n"; }, "query_pkg_installed"},
    {"ProvidersReportWithoutTables", {"shell", "dumpsys", "package", "providers"},
     [](CapturedCommand& c) { c.out = "Providers:\n"; }, "provider_owner_from_providers_dump"},
    {"CommandNoReaderTakes", {"shell", "pm", "dump-profiles", "android"}, [](CapturedCommand&) {}, "no reader"},
};

class AlteredCapture : public testing::TestWithParam<Alteration> {};

TEST_P(AlteredCapture, FailsNamingTheCommandAndTheReader) {
    const Alteration& alteration = GetParam();
    UnitCapture capture = shipped("android11.json");
    if (std::string(alteration.reader) == "no reader") {
        capture.commands.push_back({alteration.words, std::nullopt, 0, false, 0.01, "", ""});
    } else {
        alteration.alter(answer_to(capture, alteration.words));
    }
    expect_refused_by(capture, alteration.words, alteration.reader);
}

INSTANTIATE_TEST_SUITE_P(VendorForms, AlteredCapture, testing::ValuesIn(ALTERATIONS),
                         [](const auto& info) { return std::string(info.param.name); });

struct SentKind {
    const char* name;
    std::vector<std::string> words;
    int exit_status;
    std::string out;
    std::string err;
    const char* reader;  // the reader that takes the answer
    bool read;           // whether it recognises it
};

const std::string MAIN = "com.corvane.client";
const std::string MAIN_ACTIVITY = "com.corvane.client/com.corvane.hu.ui.MainActivity";
const std::string MONKEY_WORDS = "  bash arg: -p\n  bash arg: com.corvane.client\n  bash arg: -c\n"
                                 "  bash arg: android.intent.category.LAUNCHER\n  bash arg: 1\n";

// Every kind of command the program sends, besides the probe's reads above,
// with the forms Android prints: `appops get PKG` lists the uid's modes after
// "Uid mode: " and then the package's, or "No operations." (AppOpsService.java,
// Shell "get"); `settings list NS` prints "NAME=VALUE" a line (SettingsService
// in packages/providers/SettingsProvider, "list"); `cmd deviceidle whitelist`
// prints "system-excidle,P,UID", "system,P,UID" and "user,P,UID"
// (DeviceIdleController.java, onShellCommand "whitelist") and "Added: P" for
// "+P"; `am start` prints "Starting: Intent { ... }" and reports a missing
// activity with "Error type 3" and status 0 (ActivityManagerShellCommand.java,
// runStartActivity); monkey's script echoes its words ("  bash arg: ") and
// the tool ends with "Events injected: N" and its network stats, or "** No
// activities found to run, monkey aborted." (development/cmds/monkey,
// Monkey.java); the writes print nothing and end with 0, or refuse with
// another status. The unread forms are ones a vendor build could print.
const std::vector<SentKind> SENT_KINDS = {
    {"PackageAppOps", {"shell", "appops", "get", SETTINGS}, 0,
     "Uid mode: RUN_ANY_IN_BACKGROUND: ignore\nWAKE_LOCK: allow; time=+1h2m3s456ms ago; duration=+45ms\n"
     "SYSTEM_ALERT_WINDOW: allow\n",
     "", "parse_appop_mode (every op of the package)", true},
    {"PackageAppOpsNoneSet", {"shell", "appops", "get", SETTINGS}, 0, "No operations.\n", "",
     "parse_appop_mode (every op of the package)", true},
    {"PackageAppOpsOfAUser", {"shell", "appops", "get", "--user", "0", MAIN}, 0,
     "WIFI_SCAN: ignore; rejectTime=+5s12ms ago\n", "", "parse_appop_mode (every op of the package)", true},
    {"PackageAppOpsInAnotherForm", {"shell", "appops", "get", SETTINGS}, 0, "WAKE_LOCK -> allowed\n", "",
     "parse_appop_mode (every op of the package)", false},
    {"SettingsList", {"shell", "settings", "list", "global"}, 0, "adb_enabled=1\nairplane_mode_on=0\nwifi_on=1\n", "",
     "settings list", true},
    {"SettingsListInAnotherForm", {"shell", "settings", "list", "global"}, 0, "adb_enabled: 1\nwifi_on: 1\n", "",
     "settings list", false},
    {"IdleWhitelist", {"shell", "cmd", "deviceidle", "whitelist"}, 0,
     "system-excidle,com.android.providers.downloads,10010\nsystem,com.android.shell,2000\n"
     "user,com.corvane.client,10091\n",
     "", "cmd deviceidle whitelist", true},
    {"IdleWhitelistNamesOnly", {"shell", "cmd", "deviceidle", "whitelist"}, 0, "com.corvane.client\n", "",
     "cmd deviceidle whitelist", false},
    {"IdleWhitelistAdd", {"shell", "cmd", "deviceidle", "whitelist", "+" + MAIN}, 0, "Added: com.corvane.client\n",
     "", "succeeded (exit status)", true},
    {"ActivityStarted", {"shell", "am", "start", "-n", MAIN_ACTIVITY}, 0,
     "Starting: Intent { cmp=" + MAIN_ACTIVITY + " }\n", "", "_am_start_ok", true},
    {"HomeStarted", {"shell", "am", "start", "-a", "android.intent.action.MAIN", "-c", "android.intent.category.HOME"},
     0, "Starting: Intent { act=android.intent.action.MAIN cat=[android.intent.category.HOME] }\n", "",
     "_am_start_ok", true},
    {"ActivityMissing", {"shell", "am", "start", "-n", MAIN_ACTIVITY}, 0,
     "Starting: Intent { cmp=" + MAIN_ACTIVITY + " }\n",
     "Error type 3\nError: Activity class {" + MAIN_ACTIVITY + "} does not exist.\n", "_am_start_ok", true},
    {"ActivityStartInAnotherForm", {"shell", "am", "start", "-n", MAIN_ACTIVITY}, 0, "Launched " + MAIN + "\n", "",
     "_am_start_ok", false},
    {"MonkeyStarted", {"shell", "monkey", "-p", MAIN, "-c", "android.intent.category.LAUNCHER", "1"}, 0,
     MONKEY_WORDS + "Events injected: 1\n## Network stats: elapsed time=21ms (0ms mobile, 0ms wifi, 21ms not "
                    "connected)\n",
     "", "_monkey_start_ok", true},
    {"MonkeyFoundNoActivity", {"shell", "monkey", "-p", MAIN, "-c", "android.intent.category.LAUNCHER", "1"}, 252,
     MONKEY_WORDS + "** No activities found to run, monkey aborted.\n", "", "_monkey_start_ok", true},
    {"MonkeySaysNothing", {"shell", "monkey", "-p", MAIN, "-c", "android.intent.category.LAUNCHER", "1"}, 0, "", "",
     "_monkey_start_ok", false},
    {"SettingWritten", {"shell", "settings", "put", "global", "wifi_on", "1"}, 0, "", "", "succeeded (exit status)",
     true},
    {"SettingDeleted", {"shell", "settings", "delete", "global", "captive_portal_mode"}, 0, "Deleted 1 rows\n", "",
     "succeeded (exit status)", true},
    {"AppOpSet", {"shell", "cmd", "appops", "set", "--user", "0", MAIN, "WIFI_SCAN", "allow"}, 0, "", "",
     "succeeded (exit status)", true},
    {"GrantRefused", {"shell", "pm", "grant", MAIN, "android.permission.WRITE_SECURE_SETTINGS"}, 255, "",
     "Exception occurred while executing 'grant':\njava.lang.SecurityException: grantRuntimePermission: Neither "
     "user 2000 nor current process has android.permission.GRANT_RUNTIME_PERMISSIONS.\n",
     "succeeded (exit status)", true},
    {"ListenerAllowed", {"shell", "cmd", "notification", "allow_listener", MAIN + "/.Listener"}, 0, "", "",
     "succeeded (exit status)", true},
    {"WifiSwitchedOn", {"shell", "svc", "wifi", "enable"}, 0, "", "", "succeeded (exit status)", true},
    {"PropertySet", {"shell", "setprop", "persist.service.wifi.ipcp", "false"}, 0, "", "", "succeeded (exit status)",
     true},
    {"LauncherStopped", {"shell", "am", "force-stop", "com.android.launcher3"}, 0, "", "", "succeeded (exit status)",
     true},
    {"CopyRemoved", {"shell", "rm", "/data/local/tmp/app.apk"}, 0, "", "", "succeeded (exit status)", true},
    {"ApkPushed", {"push", "/tmp/app.apk", "/data/local/tmp/app.apk"}, 0,
     "/tmp/app.apk: 1 file pushed, 0 skipped. 95.3 MB/s (1234 bytes in 0.000s)\n", "", "succeeded (exit status)",
     true},
    {"WriteRefusedWithStatusZero", {"shell", "appops", "set", MAIN, "WIFI_SCAN", "allow"}, 0, "",
     "java.lang.SecurityException: uid 2000 does not have android.permission.MANAGE_APP_OPS_MODES.\n",
     "succeeded (exit status)", false},
};

class SentKindAnswer : public testing::TestWithParam<SentKind> {};

TEST_P(SentKindAnswer, HasAReaderThatRecognisesItsForm) {
    const SentKind& kind = GetParam();
    EXPECT_EQ(installer::reader_for_command(kind.words), kind.reader);
    UnitCapture capture = shipped("android11.json");
    capture.commands.push_back({kind.words, std::nullopt, kind.exit_status, false, 0.01, kind.out, kind.err});
    if (kind.read) {
        const auto unread = installer::unread_answers(capture);
        EXPECT_TRUE(unread.empty()) << unread_text(unread);
    } else {
        expect_refused_by(capture, kind.words, kind.reader);
    }
}

INSTANTIATE_TEST_SUITE_P(AndroidForms, SentKindAnswer, testing::ValuesIn(SENT_KINDS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureFile, RoundTripsAndRefusesDamagedFiles) {
    const UnitCapture capture = shipped("android9.json");
    const UnitCapture again = installer::parse_capture(installer::capture_json(capture));
    EXPECT_EQ(again.commands.size(), capture.commands.size());
    EXPECT_EQ(again.sdk, 28);
    EXPECT_EQ(installer::unread_answers(again).size(), 0u);
    for (const char* damaged : {"", "[]", "{\"capture_version\": 2}", "{\"capture_version\": 1}",
                                "{\"capture_version\": 1, \"program_version\": \"1\", \"taken_at\": \"x\", "
                                "\"unit\": {\"serial\": \"s\", \"model\": \"m\", \"release\": \"9\", \"sdk\": 28}, "
                                "\"commands\": [{\"words\": []}]}"}) {
        EXPECT_THROW(installer::parse_capture(damaged), std::runtime_error) << damaged;
    }
}

// The probe's judgement of vendor forms the program works around (⚠️) or
// cannot (❌), from a capture alone.
TEST(CaptureVerdict, VendorAnswersGiveTheMatchingRow) {
    struct Case {
        const char* name;
        std::function<void(UnitCapture&)> alter;
        const char* capability;
        installer::CapabilityMark mark;
    };
    const std::vector<Case> cases = {
        {"AppOpThisReleaseHasIsUnknown",
         [](UnitCapture& c) {
             auto& answer = answer_to(c, {"shell", "appops", "get", SETTINGS, "ACTIVATE_VPN"});
             answer = {answer.words, std::nullopt, 255, false, 0.01, "Error: Unknown operation string: ACTIVATE_VPN\n", ""};
         },
         "appops", installer::CapabilityMark::warning},
        // Corvane's key app-op cannot be allowed: the unit ends not ready.
        {"KeyAppOpUnknown",
         [](UnitCapture& c) {
             auto& answer = answer_to(c, {"shell", "appops", "get", SETTINGS, "GET_USAGE_STATS"});
             answer = {answer.words, std::nullopt, 255, false, 0.01, "Error: Unknown operation string: GET_USAGE_STATS\n", ""};
         },
         "appops", installer::CapabilityMark::failure},
        {"WifiAppOpUnknown",
         [](UnitCapture& c) {
             auto& answer = answer_to(c, {"shell", "appops", "get", SETTINGS, "WIFI_SCAN"});
             answer = {answer.words, std::nullopt, 255, false, 0.01, "Error: Unknown operation string: WIFI_SCAN\n", ""};
         },
         "appops", installer::CapabilityMark::failure},
        {"NoActivityManager",
         [](UnitCapture& c) { answer_to(c, {"shell", "command", "-v", "am"}) = {{"shell", "command", "-v", "am"}, std::nullopt, 1, false, 0.01, "", ""}; },
         "activity_start", installer::CapabilityMark::failure},
        {"ProviderHeldByAnotherApp",
         [](UnitCapture& c) {
             answer_to(c, {"shell", "dumpsys", "package", "providers"}).out =
                 "ContentProvider Authorities:\n  [com.geely.appstore.AppstoreProvider]:\n"
                 "    Provider{5e1f2a0 com.geely.appstore/.AppstoreProvider}\n";
         },
         "provider_owner", installer::CapabilityMark::failure},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        UnitCapture capture = shipped("android11.json");
        test.alter(capture);
        const auto checks = installer::assess_capture(capture);
        const auto row = std::find_if(checks.begin(), checks.end(),
                                      [&](const auto& check) { return check.id == test.capability; });
        ASSERT_NE(row, checks.end());
        EXPECT_EQ(row->mark, test.mark) << row->reason;
        EXPECT_EQ(installer::deployment_expected(checks), test.mark != installer::CapabilityMark::failure);
    }
}

// The app-op row tells an app-op the unit's Android release does not have yet
// (asked anyway, refused, the pass goes on) from one its release has and the
// vendor's build dropped: an app-op counts as the release's from the SDK level
// that added it on, that level included.
TEST(CaptureVerdict, AnUnknownAppOpIsTheVendorsFromTheLevelThatAddedItOn) {
    using installer::CapabilityMark;
    struct Case {
        const char* op;
        int sdk;  // the unit's
        CapabilityMark mark;
        const char* listed_after;  // the part of the reason that names the app-op
    };
    const std::string later = "нет в этой версии Android: ";
    const std::string vendor = "сборка производителя не знает: ";
    const std::string wifi = "сборка не знает app-op Wi‑Fi: ";
    const std::string key = "сборка не знает ключевой app-op Corvane: ";
    // ACTIVATE_VPN and GET_USAGE_STATS (one of Corvane's key app-ops) came
    // with level 21, CHANGE_WIFI_STATE (a Wi-Fi app-op) with 28.
    const std::vector<Case> cases = {
        {"ACTIVATE_VPN", 20, CapabilityMark::ok, later.c_str()},
        {"ACTIVATE_VPN", 21, CapabilityMark::warning, vendor.c_str()},
        {"ACTIVATE_VPN", 22, CapabilityMark::warning, vendor.c_str()},
        {"GET_USAGE_STATS", 20, CapabilityMark::ok, later.c_str()},
        {"GET_USAGE_STATS", 21, CapabilityMark::failure, key.c_str()},
        {"CHANGE_WIFI_STATE", 27, CapabilityMark::ok, later.c_str()},
        {"CHANGE_WIFI_STATE", 28, CapabilityMark::failure, wifi.c_str()},
        {"CHANGE_WIFI_STATE", 29, CapabilityMark::failure, wifi.c_str()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.op) + " on SDK " + std::to_string(test.sdk));
        UnitCapture capture = shipped("android11.json");
        capture.sdk = test.sdk;
        auto& answer = answer_to(capture, {"shell", "appops", "get", SETTINGS, test.op});
        answer = {answer.words, std::nullopt, 255, false, 0.01, "", std::string("Error: Unknown operation string: ") + test.op + "\n"};
        const auto checks = installer::assess_capture(capture);
        const auto row = std::find_if(checks.begin(), checks.end(), [](const auto& check) { return check.id == "appops"; });
        ASSERT_NE(row, checks.end());
        EXPECT_EQ(row->mark, test.mark) << installer::mark_json_name(row->mark) << ": " << row->reason;
        const std::size_t list = row->reason.find(test.listed_after);
        const std::string names =
            list == std::string::npos ? std::string() : row->reason.substr(list, row->reason.find(';', list) - list);
        EXPECT_NE(names.find(test.op), std::string::npos) << "not after «" << test.listed_after << "»: " << row->reason;
    }
}

}  // namespace
