#include "tests/support/apk_builder.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "platform/process.h"

namespace pellaro_test {

namespace fs = std::filesystem;

namespace {

constexpr const char* AAPT = "/usr/bin/aapt";
constexpr const char* FRAMEWORK_RES = "/usr/share/android-framework-res/framework-res.apk";

std::string xml_escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string attribute(const char* name, const std::string& value) {
    return std::string(" android:") + name + "=\"" + xml_escape(value) + "\"";
}

void write_component(std::ostringstream& xml, const char* tag, const ApkComponent& component) {
    xml << "    <" << tag << attribute("name", component.name) << attribute("exported", "true");
    if (!component.permission.empty()) xml << attribute("permission", component.permission);
    xml << ">\n";
    if (!component.actions.empty() || !component.categories.empty()) {
        xml << "      <intent-filter>\n";
        for (const auto& action : component.actions) xml << "        <action" << attribute("name", action) << "/>\n";
        for (const auto& category : component.categories)
            xml << "        <category" << attribute("name", category) << "/>\n";
        xml << "      </intent-filter>\n";
    }
    for (const auto& [name, value] : component.meta_data)
        xml << "      <meta-data" << attribute("name", name) << attribute("value", value) << "/>\n";
    xml << "    </" << tag << ">\n";
}

std::string manifest(const ApkSpec& spec) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\""
        << xml_escape(spec.package) << "\"";
    if (spec.version_code) xml << attribute("versionCode", std::to_string(*spec.version_code));
    if (spec.version_name) xml << attribute("versionName", *spec.version_name);
    xml << ">\n";
    xml << "  <uses-sdk" << attribute("minSdkVersion", std::to_string(spec.min_sdk))
        << attribute("targetSdkVersion", std::to_string(spec.target_sdk)) << "/>\n";
    for (const auto& permission : spec.permissions) {
        xml << "  <permission" << attribute("name", permission.name)
            << attribute("protectionLevel", permission.protection_level) << "/>\n";
    }
    for (const auto& permission : spec.uses_permissions)
        xml << "  <uses-permission" << attribute("name", permission) << "/>\n";
    xml << "  <application" << attribute("label", spec.package);
    if (spec.test_only) xml << attribute("testOnly", "true");
    xml << ">\n";
    for (const auto& activity : spec.activities) write_component(xml, "activity", activity);
    for (const auto& service : spec.services) write_component(xml, "service", service);
    for (const auto& provider : spec.providers) {
        std::string authorities;
        for (const auto& authority : provider.authorities) authorities += (authorities.empty() ? "" : ";") + authority;
        xml << "    <provider" << attribute("name", provider.name) << attribute("authorities", authorities)
            << attribute("exported", "true") << "/>\n";
    }
    xml << "  </application>\n</manifest>\n";
    return xml.str();
}

// Stand-in signature block: different bytes for each signer.
std::string signature_block(ApkSigner signer) {
    const std::string seed = signer == ApkSigner::A ? "Pellaro test signer A" : "Pellaro test signer B";
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes += seed + " #" + std::to_string(i) + "\n";
    return bytes;
}

void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string output_metadata(const ApkSpec& spec, const fs::path& apk) {
    nlohmann::json element = {{"type", "SINGLE"}, {"filters", nlohmann::json::array()},
                              {"attributes", nlohmann::json::array()}, {"outputFile", apk.filename().string()}};
    if (spec.version_code) element["versionCode"] = *spec.version_code;
    if (spec.version_name) element["versionName"] = *spec.version_name;
    const nlohmann::json metadata = {{"version", 3},
                                     {"artifactType", {{"type", "APK"}, {"kind", "Directory"}}},
                                     {"applicationId", spec.package},
                                     {"variantName", "release"},
                                     {"elements", nlohmann::json::array({element})},
                                     {"elementType", "File"}};
    return metadata.dump(2) + "\n";
}

// A fresh folder for the build inputs, removed when it goes.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (platform::temp_directory() / "pellaro-apk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

ApkComponent launcher_activity(std::string name) {
    return {std::move(name), {"android.intent.action.MAIN"}, {"android.intent.category.LAUNCHER"}, {}, {}};
}

ApkComponent accessibility_service(std::string name) {
    return {std::move(name),
            {"android.accessibilityservice.AccessibilityService"},
            {},
            "android.permission.BIND_ACCESSIBILITY_SERVICE",
            {}};
}

ApkComponent notification_listener(std::string name) {
    return {std::move(name),
            {"android.service.notification.NotificationListenerService"},
            {},
            "android.permission.BIND_NOTIFICATION_LISTENER_SERVICE",
            {}};
}

fs::path build_apk(const ApkSpec& spec, const fs::path& out_path) {
    const ScratchFolder scratch;
    const fs::path manifest_file = scratch.path / "AndroidManifest.xml";
    write_file(manifest_file, manifest(spec));
    std::vector<std::string> args = {"package", "-f", "-M", manifest_file.string(), "-I", FRAMEWORK_RES,
                                     "-F", out_path.string()};
    // Files of the raw folder are stored under their path inside it: META-INF/CERT.RSA.
    if (spec.signer != ApkSigner::none) {
        write_file(scratch.path / "raw" / "META-INF" / "CERT.RSA", signature_block(spec.signer));
    }
    if (spec.bulk_asset_bytes > 0) {
        std::string bulk(spec.bulk_asset_bytes, '\0');
        std::mt19937 random(1);
        for (auto& byte : bulk) byte = static_cast<char>(random());
        write_file(scratch.path / "raw" / "assets" / "bulk.bin", bulk);
    }
    if (fs::exists(scratch.path / "raw")) args.push_back((scratch.path / "raw").string());
    if (!out_path.parent_path().empty()) fs::create_directories(out_path.parent_path());
    const auto built = platform::run_process({AAPT, args, std::nullopt, std::chrono::seconds(60)});
    if (built.exit_status != 0) throw std::runtime_error("aapt package failed: " + built.err + built.out);
    const fs::path metadata_file = out_path.parent_path() / "output-metadata.json";
    if (spec.output_metadata_text) write_file(metadata_file, *spec.output_metadata_text);
    else if (spec.write_output_metadata) write_file(metadata_file, output_metadata(spec, out_path));
    return out_path;
}

}  // namespace pellaro_test
