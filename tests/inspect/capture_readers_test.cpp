// Every reader of the program over every capture in tests/captures: each
// answer a unit gave must be one the reader that takes it recognises, and a
// capture whose answer a reader cannot read fails naming the command and the
// reader. The shipped captures are probes of the simulated unit's release
// profiles (scripts/capture-sim-profiles.sh); captures from real units are
// added beside them.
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

TEST(ShippedCaptures, EveryAnswerIsReadAndEveryCapabilityHolds) {
    const auto files = capture_files();
    ASSERT_GE(files.size(), 4u) << "tests/captures holds the four release profiles' captures";
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const UnitCapture capture = installer::parse_capture(read_text(file));
        EXPECT_FALSE(capture.commands.empty());
        const auto unread = installer::unread_answers(capture);
        EXPECT_TRUE(unread.empty()) << unread_text(unread);
        for (const auto& check : installer::assess_capture(capture)) {
            EXPECT_EQ(check.mark, "ok") << check.id << ": " << check.reason;
        }
    }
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
    const auto unread = installer::unread_answers(capture);
    ASSERT_EQ(unread.size(), 1u) << unread_text(unread);
    std::string command;
    for (const auto& word : alteration.words) command += (command.empty() ? "" : " ") + word;
    EXPECT_EQ(unread[0].command, command);
    EXPECT_EQ(unread[0].reader, alteration.reader);
    EXPECT_FALSE(unread[0].why.empty());
}

INSTANTIATE_TEST_SUITE_P(VendorForms, AlteredCapture, testing::ValuesIn(ALTERATIONS),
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
        const char* mark;
    };
    const std::vector<Case> cases = {
        {"AppOpThisReleaseHasIsUnknown",
         [](UnitCapture& c) {
             auto& answer = answer_to(c, {"shell", "appops", "get", SETTINGS, "GET_USAGE_STATS"});
             answer = {answer.words, std::nullopt, 255, false, 0.01, "Error: Unknown operation string: GET_USAGE_STATS\n", ""};
         },
         "appops", "warning"},
        {"WifiAppOpUnknown",
         [](UnitCapture& c) {
             auto& answer = answer_to(c, {"shell", "appops", "get", SETTINGS, "WIFI_SCAN"});
             answer = {answer.words, std::nullopt, 255, false, 0.01, "Error: Unknown operation string: WIFI_SCAN\n", ""};
         },
         "appops", "failure"},
        {"NoActivityManager",
         [](UnitCapture& c) { answer_to(c, {"shell", "command", "-v", "am"}) = {{"shell", "command", "-v", "am"}, std::nullopt, 1, false, 0.01, "", ""}; },
         "activity_start", "failure"},
        {"ProviderHeldByAnotherApp",
         [](UnitCapture& c) {
             answer_to(c, {"shell", "dumpsys", "package", "providers"}).out =
                 "ContentProvider Authorities:\n  [com.geely.appstore.AppstoreProvider]:\n"
                 "    Provider{5e1f2a0 com.geely.appstore/.AppstoreProvider}\n";
         },
         "provider_owner", "failure"},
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
        EXPECT_EQ(installer::deployment_expected(checks), std::string(test.mark) != "failure");
    }
}

}  // namespace
