// What an APK's manifest declares (its requested and own permissions, its
// services with their intent actions), read with the kit's APK tool: what a
// plan needs to decide for an app the unit does not have yet as for one it has.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer/device/install_plan.h"
#include "installer/device/unit_session.h"

namespace installer {

// Pure: the manifest from the APK tool's element tree ("aapt dump xmltree APK
// AndroidManifest.xml": "E: element (line=N)" and "A: name(0x...)=value"
// lines indented by depth; a value is "TEXT" (Raw: ...) or (type 0x..)0x..).
ApkManifest parse_manifest_tree(std::string_view tree);

// Pure: a protection level's text, as the unit's package manager prints it
// (PermissionInfo.protectionToString: the base level, then "|flag" per flag).
std::string protection_level_text(unsigned long value);

// The APK's manifest; none when the APK tool could not read it.
std::optional<ApkManifest> read_apk_manifest(UnitSession& session, const std::filesystem::path& apk_path);

}  // namespace installer
