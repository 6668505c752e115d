// Package name and version of a local APK, from the build's output metadata
// file beside it or from the APK tool's badging report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer/common.h"
#include "installer/device/unit_session.h"

namespace installer {

// Pure reader of the badging report.
VersionInfo parse_apk_badging(std::string_view badging);
// Pure reader of aapt's answer to "dump badging": a report that stopped with a
// non-zero status keeps the identity of its "package:" line; none without one.
VersionInfo badging_identity(int exit_status, std::string_view badging);
// Pure reader of output-metadata.json's text for the APK of that file name;
// throws std::exception for text that is not JSON or not of the build's form.
VersionInfo parse_apk_output_metadata(std::string_view metadata_text, const std::string& apk_file_name);

VersionInfo read_apk_output_metadata(const std::filesystem::path& apk_path);
VersionInfo read_apk_badging(UnitSession& session, const std::filesystem::path& apk_path);
VersionInfo get_apk_version_info(UnitSession& session, const std::filesystem::path& apk_path,
                                 const std::optional<std::string>& package_hint = std::nullopt);

}  // namespace installer
