// Package name and version of an APK from the build's output metadata and
// from badging text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "installer/packages/apk_identity.h"
#include "tests/support/case_name.h"

namespace installer {
namespace {

using pellaro_test::PrintTo;

namespace fs = std::filesystem;

struct BadgingCase {
    const char* name;
    std::string badging;
    std::optional<std::string> package;
    std::optional<std::int64_t> code;
    std::optional<std::string> version_name;
};

class BadgingTest : public testing::TestWithParam<BadgingCase> {};

TEST_P(BadgingTest, ReadsTheThreePatterns) {
    const auto& c = GetParam();
    const VersionInfo identity = parse_apk_badging(c.badging);
    EXPECT_EQ(identity.package, c.package);
    EXPECT_EQ(identity.version_code, c.code);
    EXPECT_EQ(identity.version_name, c.version_name);
}

INSTANTIATE_TEST_SUITE_P(
    CapturedBadging, BadgingTest,
    testing::Values(
        BadgingCase{"AaptLine",
                    "package: name='com.corvane.client' versionCode='120' versionName='2.4.1' "
                    "platformBuildVersionName='9' compileSdkVersion='28' compileSdkVersionCodename='9'\n"
                    "sdkVersion:'26'\napplication-label:'Corvane'\n",
                    "com.corvane.client", 120, "2.4.1"},
        BadgingCase{"NoVersionName", "package: name='com.example.tool' versionCode='7'\nsdkVersion:'21'\n",
                    "com.example.tool", 7, std::nullopt},
        BadgingCase{"EmptyValuesDoNotMatch",
                    "package: name='' versionCode='' versionName=''\npackage: name='b.c' versionName='x y'\n"
                    "versionCode='33'\n",
                    "b.c", 33, "x y"},
        BadgingCase{"NonNumericCode", "package: name='a.b' versionCode='1a' versionName='1'\n", "a.b", std::nullopt,
                    "1"},
        BadgingCase{"CaseSensitive", "Package: Name='a.b' VersionCode='1' platformBuildVersionName='9'\n",
                    std::nullopt, std::nullopt, std::nullopt},
        BadgingCase{"CodeTooLarge", "versionCode='99999999999999999999' versionCode='5'\n", std::nullopt, 5,
                    std::nullopt},
        BadgingCase{"Nothing", "", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadgingLongLine, OneMebibyteOfMarkers) {
    std::string line;
    while (line.size() < 1024 * 1024) line += "package: name=''versionCode='x";
    const VersionInfo identity = parse_apk_badging(line + "package: name='p.q' versionCode='3'");
    EXPECT_EQ(identity.package, "p.q");
    EXPECT_EQ(identity.version_code, 3);
}

// An APK path in a fresh folder, with the metadata file beside it when given.
class MetadataTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) /
                  ("pellaro-metadata-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        apk_ = folder_ / "app-release.apk";
        std::ofstream(apk_) << "not really an APK";
        // A complete identity must never ask the APK tool; a run would print
        // "APK read error".
        session.aapt = "/nonexistent/aapt";
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write_metadata(const std::string& text) const {
        std::ofstream(folder_ / "output-metadata.json", std::ios::binary) << text;
    }

    // Runs get_apk_version_info and returns what it printed.
    std::string identity_with_output(VersionInfo& identity,
                                     const std::optional<std::string>& hint = std::nullopt) {
        testing::internal::CaptureStdout();
        identity = get_apk_version_info(session, apk_, hint);
        return testing::internal::GetCapturedStdout();
    }

    UnitSession session;
    fs::path folder_;
    fs::path apk_;
};

TEST_F(MetadataTest, CompleteMetadataNeedsNoBadging) {
    write_metadata(R"({"version": 3, "applicationId": "com.corvane.client", "elements": [
        {"type": "SINGLE", "outputFile": "other.apk", "versionCode": 1, "versionName": "0.1"},
        {"type": "SINGLE", "outputFile": "app-release.apk", "versionCode": 120, "versionName": "2.4.1"}]})");
    VersionInfo identity;
    EXPECT_EQ(identity_with_output(identity), "");
    EXPECT_EQ(identity.package, "com.corvane.client");
    EXPECT_EQ(identity.version_code, 120);
    EXPECT_EQ(identity.version_name, "2.4.1");
}

TEST_F(MetadataTest, ElementsNamingOtherFilesGiveTheFirst) {
    write_metadata(R"({"applicationId": "a.b", "elements": [
        {"outputFile": "x.apk", "versionCode": 0, "versionName": "first"},
        {"outputFile": "y.apk", "versionCode": 2, "versionName": "second"}]})");
    const VersionInfo identity = read_apk_output_metadata(apk_);
    EXPECT_EQ(identity.package, "a.b");
    EXPECT_EQ(identity.version_code, 0);
    EXPECT_EQ(identity.version_name, "first");
    VersionInfo merged;
    EXPECT_EQ(identity_with_output(merged), "") << "a versionCode of 0 counts as present";
}

TEST_F(MetadataTest, VersionCodeConversions) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"\" 42 \"", 42}, {"\"4x2\"", std::nullopt}, {"\"\"", std::nullopt}, {"12.9", 12},
        {"-3", -3},       {"null", std::nullopt},    {"true", std::nullopt}, {"\"+7\"", 7},
        {"[1]", std::nullopt}, {"1e30", std::nullopt}, {"18446744073709551615", std::nullopt},
    };
    for (const auto& [written, expected] : cases) {
        write_metadata(R"({"applicationId": "a.b", "elements": [{"outputFile": "app-release.apk", "versionCode": )" +
                       written + R"(, "versionName": "1"}]})");
        testing::internal::CaptureStdout();
        const VersionInfo identity = read_apk_output_metadata(apk_);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << written;
        EXPECT_EQ(identity.version_code, expected) << written;
        EXPECT_EQ(identity.package, "a.b") << written;
    }
}

TEST_F(MetadataTest, WrittenVersionCodeThatIsNoNumberIsLeftOutWithoutBadging) {
    write_metadata(R"({"applicationId": "a.b", "elements": [
        {"outputFile": "app-release.apk", "versionCode": "4x2", "versionName": "1.0"}]})");
    VersionInfo identity;
    EXPECT_EQ(identity_with_output(identity), "") << "the metadata leaves no gap";
    EXPECT_EQ(identity.package, "a.b");
    EXPECT_EQ(identity.version_code, std::nullopt);
    EXPECT_EQ(identity.version_name, "1.0");
}

TEST_F(MetadataTest, UnusableMetadataWarnsAndGivesNothing) {
    const std::vector<std::string> cases = {
        "{not json",
        R"({"applicationId": 5})",
        R"({"applicationId": "a.b", "elements": {"outputFile": "x"}})",
        R"({"applicationId": "a.b", "elements": [3]})",
        R"({"applicationId": "a.b", "elements": [{"outputFile": 1}]})",
        R"({"applicationId": "a.b", "elements": [{"versionName": 2}]})",
        R"(["a.b"])",
    };
    const std::string expected_start =
        "WARNING: cannot read APK metadata " + (folder_ / "output-metadata.json").string() + ": ";
    for (const auto& text : cases) {
        write_metadata(text);
        testing::internal::CaptureStdout();
        const VersionInfo identity = read_apk_output_metadata(apk_);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(printed.starts_with(expected_start)) << text << " printed " << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_FALSE(identity.package || identity.version_code || identity.version_name) << text;
    }
}

TEST_F(MetadataTest, MissingOrUnusualMetadataIsSilent) {
    VersionInfo identity = read_apk_output_metadata(apk_);
    EXPECT_FALSE(identity.package || identity.version_code || identity.version_name);

    fs::create_directory(folder_ / "output-metadata.json");
    testing::internal::CaptureStdout();
    identity = read_apk_output_metadata(apk_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(identity.package || identity.version_code || identity.version_name);
}

TEST_F(MetadataTest, NullsAndEmptiesCountAsAbsent) {
    write_metadata(R"({"applicationId": "", "elements": null})");
    EXPECT_FALSE(read_apk_output_metadata(apk_).package);
    write_metadata(R"({"applicationId": null, "elements": [{"outputFile": null, "versionName": "",
                      "versionCode": null}]})");
    const VersionInfo identity = read_apk_output_metadata(apk_);
    EXPECT_FALSE(identity.package || identity.version_code || identity.version_name);
}

TEST_F(MetadataTest, GapsAskTheApkToolAndTheHintFillsThePackage) {
    write_metadata(R"({"elements": [{"outputFile": "app-release.apk", "versionCode": 5, "versionName": "5.0"}]})");
    VersionInfo identity;
    const std::string printed = identity_with_output(identity, std::string("hint.pkg"));
    EXPECT_TRUE(printed.starts_with("APK read error: ")) << printed;
    EXPECT_EQ(identity.package, "hint.pkg");
    EXPECT_EQ(identity.version_code, 5);
    EXPECT_EQ(identity.version_name, "5.0");
}

}  // namespace
}  // namespace installer
