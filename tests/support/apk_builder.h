// Real APK files for tests, built at test time by aapt from a small generated
// manifest (compiled against Debian's framework-res). The signer is a stand-in:
// META-INF/CERT.RSA with bytes that differ between signer A and signer B, which
// is all the simulated unit compares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellaro_test {

enum class ApkSigner { none, A, B };

// An activity or service with one intent filter.
struct ApkComponent {
    std::string name;  // ".ui.MainActivity" or a full class name
    std::vector<std::string> actions;
    std::vector<std::string> categories;
    std::string permission;  // android:permission, none when empty
    std::vector<std::pair<std::string, std::string>> meta_data;  // android:name, android:value
};

struct ApkProvider {
    std::string name;
    std::vector<std::string> authorities;
};

// A <permission> the package defines.
struct ApkPermission {
    std::string name;
    std::string protection_level = "signature";  // as in a manifest: "dangerous", "signature|appop", ...
};

struct ApkSpec {
    std::string package = "com.example.app";
    std::optional<std::int64_t> version_code = 1;        // none: no android:versionCode
    std::optional<std::string> version_name = "1.0";     // none: no android:versionName
    int min_sdk = 21;
    int target_sdk = 28;
    std::vector<std::string> uses_permissions;
    std::vector<ApkPermission> permissions;
    std::vector<ApkComponent> activities;
    std::vector<ApkComponent> services;
    std::vector<ApkProvider> providers;
    ApkSigner signer = ApkSigner::A;
    bool test_only = false;
    // An incompressible file of this many bytes stored in the APK (to make
    // its push take a while); none when 0.
    std::size_t bulk_asset_bytes = 0;
    // output-metadata.json beside the APK, as the Android build writes it
    // (package, both versions, the APK's file name) ...
    bool write_output_metadata = false;
    // ... or this text instead, written as it is.
    std::optional<std::string> output_metadata_text;
};

ApkComponent launcher_activity(std::string name);                       // MAIN + LAUNCHER
ApkComponent accessibility_service(std::string name);                   // with its bind permission
ApkComponent notification_listener(std::string name);                   // with its bind permission

// Builds the APK at `out_path` (its folder is created) and returns the path.
// Throws std::runtime_error with aapt's message when aapt refuses.
std::filesystem::path build_apk(const ApkSpec& spec, const std::filesystem::path& out_path);

}  // namespace pellaro_test
