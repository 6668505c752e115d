// The simulated package manager's readers of aapt output, on captured text.
#include <gtest/gtest.h>

#include "sim/applets/apk_reader.h"

namespace {

using namespace headunit_applets;

constexpr const char* TREE = R"(N: android=http://schemas.android.com/apk/res/android
  E: manifest (line=2)
    A: android:compileSdkVersion(0x01010572)=(type 0x10)0x1d
    A: package="com.example.app" (Raw: "com.example.app")
    A: platformBuildVersionName="10.0.0" (Raw: "10.0.0")
    E: permission (line=3)
      A: android:name(0x01010003)="com.example.app.permission.X" (Raw: "com.example.app.permission.X")
      A: android:protectionLevel(0x01010009)=(type 0x11)0x42
    E: application (line=4)
      A: android:testOnly(0x01010272)=(type 0x12)0xffffffff
      E: service (line=5)
        A: android:name(0x01010003)=".Acc" (Raw: ".Acc")
        A: android:permission(0x01010006)="android.permission.BIND_ACCESSIBILITY_SERVICE" (Raw: "android.permission.BIND_ACCESSIBILITY_SERVICE")
        E: intent-filter (line=6)
          E: action (line=6)
            A: android:name(0x01010003)="android.accessibilityservice.AccessibilityService" (Raw: "android.accessibilityservice.AccessibilityService")
        E: meta-data (line=7)
          A: android:name(0x01010003)="android.accessibilityservice" (Raw: "android.accessibilityservice")
      E: provider (line=9)
        A: android:name(0x01010003)=".Prov" (Raw: ".Prov")
        A: android:authorities(0x01010018)="a.one;a.two" (Raw: "a.one;a.two")
      E: activity (line=10)
        A: android:name(0x01010003)="com.example.ui.Main" (Raw: "com.example.ui.Main")
)";

TEST(ApkReader, ManifestTree) {
    Package package;
    parse_manifest_tree(TREE, package);
    EXPECT_TRUE(package.test_only);
    ASSERT_EQ(package.declared_permissions.size(), 1u);
    EXPECT_EQ(package.declared_permissions[0].name, "com.example.app.permission.X");
    EXPECT_EQ(package.declared_permissions[0].protection, "signature|appop");
    ASSERT_EQ(package.services.size(), 1u);
    EXPECT_EQ(package.services[0].name, ".Acc");
    EXPECT_EQ(package.services[0].permission, "android.permission.BIND_ACCESSIBILITY_SERVICE");
    EXPECT_EQ(package.services[0].actions, std::vector<std::string>{"android.accessibilityservice.AccessibilityService"});
    ASSERT_EQ(package.providers.size(), 1u);
    EXPECT_EQ(package.providers[0].authorities, (std::vector<std::string>{"a.one", "a.two"}));
    ASSERT_EQ(package.activities.size(), 1u);
    EXPECT_EQ(package.activities[0].name, "com.example.ui.Main");
    EXPECT_TRUE(package.activities[0].actions.empty());
}

TEST(ApkReader, Badging) {
    const auto package = parse_badging(
        "package: name='com.example.app' versionCode='120' versionName='2.4.1' platformBuildVersionName='10.0.0'\n"
        "sdkVersion:'21'\ntargetSdkVersion:'28'\n"
        "uses-permission: name='android.permission.CAMERA'\n"
        "uses-permission: name='android.permission.READ_SMS' maxSdkVersion='28'\n"
        "uses-permission-sdk-23: name='android.permission.CAMERA'\n");
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->name, "com.example.app");
    EXPECT_EQ(package->version_code, 120);
    EXPECT_EQ(package->version_name, "2.4.1");
    EXPECT_EQ(package->min_sdk, 21);
    EXPECT_EQ(package->target_sdk, 28);
    EXPECT_EQ(package->requested_permissions,
              (std::vector<std::string>{"android.permission.CAMERA", "android.permission.READ_SMS"}));
    // The platform's own version name is not the package's.
    EXPECT_EQ(parse_badging("package: name='p.q' versionCode='' platformBuildVersionName='10.0.0'\n")->version_name, "");
    EXPECT_FALSE(parse_badging("application: label='' icon=''\n").has_value());
}

TEST(ApkReader, SignerIsTheSignatureBlocks) {
    const auto listing = [](const char* crc, const char* manifest_crc) {
        return std::string(" Length   Method    Size  Ratio   Offset      Date  Time  CRC-32    Name\n"
                           "--------  ------  ------- -----  -------      ----  ----  ------    ----\n"
                           "    3500  Deflate    1096  69%         0  01-01-80 00:00  ffffffffbcdd464b  "
                           "AndroidManifest.xml\n"
                           "     344  Deflate     210  39%      1145  01-01-80 00:00  ") +
               manifest_crc + "  META-INF/MANIFEST.MF\n     352  Stored      352   0%      1400  01-01-80 00:00  " +
               crc + "  META-INF/CERT.RSA\n";
    };
    const std::string signer = signer_from_listing(listing("ffffffff9c1a0b2e", "11111111"));
    EXPECT_EQ(signer.size(), 16u);
    // aapt prints some CRCs sign-extended; the manifest of the signature does not name the signer.
    EXPECT_EQ(signer_from_listing(listing("9c1a0b2e", "22222222")), signer);
    EXPECT_NE(signer_from_listing(listing("0c1a0b2e", "11111111")), signer);
    EXPECT_EQ(signer_from_listing(" 3500  Deflate 1096 69% 0 01-01-80 00:00 bcdd464b AndroidManifest.xml\n"),
              "unsigned");
}

}  // namespace
