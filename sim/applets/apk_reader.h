// Reads an APK the way the unit's package manager sees it, with the real aapt:
// "dump badging" for identity and requested permissions, "dump xmltree" of the
// manifest for components and declared permissions, "list -v" for the signer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sim/applets/unit_state.h"

namespace headunit_applets {

// Package name, versions, SDK levels and requested permissions from badging
// text; none when it names no package.
std::optional<Package> parse_badging(std::string_view badging);

// Adds activities, services (with their filter actions and permission),
// providers (with their authorities), declared permissions and testOnly from
// the text of "aapt dump xmltree APK AndroidManifest.xml".
void parse_manifest_tree(std::string_view tree, Package& package);

// A digest of the CRC-32 and size of the signature block files
// (META-INF/*.RSA, *.DSA, *.EC) listed by "aapt list -v", or "unsigned".
std::string signer_from_listing(std::string_view listing);

struct ApkRead {
    std::optional<Package> package;  // none when aapt cannot read it as an APK
    std::string error;               // aapt's complaint then
};

ApkRead read_apk(const std::filesystem::path& apk);

}  // namespace headunit_applets
