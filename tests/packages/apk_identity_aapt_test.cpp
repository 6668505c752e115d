// APK identity of real APKs: the build's metadata first, the real aapt's
// badging report for the gaps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "installer/common.h"
#include "installer/packages/apk_identity.h"
#include "tests/support/apk_builder.h"
#include "tests/support/unit_run.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

pellaro_test::ApkSpec apk_spec(const std::string& package, std::int64_t code,
                              const std::optional<std::string>& version_name) {
    pellaro_test::ApkSpec spec;
    spec.package = package;
    spec.version_code = code;
    spec.version_name = version_name;
    return spec;
}

class ApkIdentityAaptTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) /
                  ("pellaro-identity-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        unit_run::use_adb("/usr/bin/adb");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // get_apk_version_info and what it printed.
    static std::pair<VersionInfo, std::string> identity_of(const fs::path& apk) {
        testing::internal::CaptureStdout();
        VersionInfo identity = get_apk_version_info(unit_run::unit_session(), apk);
        return {identity, testing::internal::GetCapturedStdout()};
    }

    fs::path folder_;
};

TEST_F(ApkIdentityAaptTest, BuildMetadataNeedsNoApkTool) {
    pellaro_test::ApkSpec spec = apk_spec("com.corvane.client", 120, "2.4.1");
    spec.write_output_metadata = true;
    const fs::path apk = pellaro_test::build_apk(spec, folder_ / "Папка с APK" / "app-release.apk");
    unit_run::unit_session().aapt = "/nonexistent/aapt";  // a run would print "APK read error"
    const auto [identity, printed] = identity_of(apk);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(identity.package, "com.corvane.client");
    EXPECT_EQ(identity.version_code, 120);
    EXPECT_EQ(identity.version_name, "2.4.1");
}

TEST_F(ApkIdentityAaptTest, BadgingFillsWhatTheMetadataLacks) {
    pellaro_test::ApkSpec spec = apk_spec("com.example.gaps", 31, "3.1");
    spec.output_metadata_text = R"({"elements": [{"outputFile": "gaps.apk", "versionCode": "7", "versionName": ""}]})";
    const auto [identity, printed] = identity_of(pellaro_test::build_apk(spec, folder_ / "a" / "gaps.apk"));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(identity.package, "com.example.gaps");
    EXPECT_EQ(identity.version_code, 7) << "metadata values win";
    EXPECT_EQ(identity.version_name, "3.1");
}

TEST_F(ApkIdentityAaptTest, BadgingDoesNotReplaceAWrittenVersionCode) {
    pellaro_test::ApkSpec spec = apk_spec("com.example.odd", 31, "3.1");
    spec.output_metadata_text = R"({"elements": [{"outputFile": "odd.apk", "versionCode": "x7"}]})";
    const auto [identity, printed] = identity_of(pellaro_test::build_apk(spec, folder_ / "d" / "odd.apk"));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(identity.package, "com.example.odd");
    EXPECT_EQ(identity.version_code, std::nullopt) << "a code that is no whole number is left out";
    EXPECT_EQ(identity.version_name, "3.1");
}

TEST_F(ApkIdentityAaptTest, BrokenMetadataWarnsAndBadgingSuppliesEverything) {
    pellaro_test::ApkSpec spec = apk_spec("com.example.broken", 5, "5.5");
    spec.output_metadata_text = "{\"applicationId\": ";
    const fs::path apk = pellaro_test::build_apk(spec, folder_ / "b" / "broken.apk");
    const auto [identity, printed] = identity_of(apk);
    EXPECT_TRUE(printed.starts_with("WARNING: cannot read APK metadata " +
                                    (apk.parent_path() / "output-metadata.json").string() + ": "))
        << printed;
    EXPECT_EQ(identity.package, "com.example.broken");
    EXPECT_EQ(identity.version_code, 5);
    EXPECT_EQ(identity.version_name, "5.5");
}

TEST_F(ApkIdentityAaptTest, NoMetadataAndNoVersionName) {
    pellaro_test::ApkSpec spec = apk_spec("com.example.bare", 12, std::nullopt);
    const auto [identity, printed] = identity_of(pellaro_test::build_apk(spec, folder_ / "c" / "bare.apk"));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(identity.package, "com.example.bare");
    EXPECT_EQ(identity.version_code, 12);
    EXPECT_EQ(identity.version_name, std::nullopt);
}

TEST_F(ApkIdentityAaptTest, FileThatIsNoApkGivesOnlyTheHint) {
    fs::create_directories(folder_);
    const fs::path fake = folder_ / "fake.apk";
    std::ofstream(fake) << "not a zip";
    testing::internal::CaptureStdout();
    const VersionInfo identity = get_apk_version_info(unit_run::unit_session(), fake, std::string("com.example.hint"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(identity.package, "com.example.hint");
    EXPECT_FALSE(identity.version_code || identity.version_name);
}

}  // namespace
}  // namespace installer
