// What only the PC shows, for the probe: the console and how the program's
// text reaches it, the log folder the action will really write to, where the
// tools are kept, the adb server the kit's adb runs, and the devices adb lists
// that cannot be used (with what to do about each); and the kit: the suite's
// two APKs and the side-load folder's, each as the deployment or the
// side-load would take it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/device/unit_session.h"
#include "installer/inspect/capture.h"
#include "installer/packages/kit_apks.h"

namespace installer {

std::vector<CapabilityCheck> probe_pc(UnitSession& session);

// One APK of the kit as it was read: where it is, why it is not a whole APK
// (none when it is) and its identity (read only from a whole APK).
struct KitFile {
    std::filesystem::path path;
    std::optional<std::string> damage;
    VersionInfo identity;
};

// A suite APK: which one, the package the suite expects in it, where it was
// looked for and, when found, the file.
struct KitSuiteApk {
    std::string label;    // "main" or "link"
    std::string package;  // CORVANE_MAIN_PKG or CORVANE_LINK_PKG
    KitApkSearch search;
    std::optional<KitFile> file;
};

struct KitContents {
    std::vector<KitSuiteApk> suite;  // main, then link
    std::filesystem::path side_load_folder;  // the kit's OTHER_APKS_PATH
    SideLoadSearch side_load;
    std::vector<KitFile> side_load_files;  // in side_load.apks order
};

// Finds the kit's APKs as the deployment and the side-load do, checks each
// archive and reads the identity of each whole one (output-metadata.json or
// the APK tool). Changes nothing.
KitContents read_kit(UnitSession& session);

// The kit's rows: each suite APK with what a deployment without the menu would
// decide against the unit's installed version (from `capture`; no decision
// when no unit was read), then the side-load folder. Pure.
std::vector<CapabilityCheck> assess_kit(const KitContents& kit, const UnitCapture* capture);

}  // namespace installer
