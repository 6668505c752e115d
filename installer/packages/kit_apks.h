// Where the kit's APKs are: the suite's two through their candidate lists
// under the APK root, and the side-load folder's. The deployment, the
// side-load, --status and the probe all look here, so that they find the same
// files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace installer {

// A suite APK: the first candidate under the APK root that is a regular file,
// and the full paths looked at before it (all of them when none is).
struct KitApkSearch {
    std::optional<std::filesystem::path> found;
    std::vector<std::filesystem::path> checked;
};
KitApkSearch find_kit_apk(const std::filesystem::path& apk_dir, const std::vector<std::vector<std::string>>& candidates);

// The side-load folder's APKs in install order, and the folders below it that
// could not be read (not opened, or a read failing halfway).
struct SideLoadSearch {
    std::vector<std::filesystem::path> apks;
    std::vector<std::filesystem::path> unreadable_folders;
};

// Every APK below the side-load folder `root` (the kit's OTHER_APKS_PATH), at
// any depth, hidden names left out, sorted by the lower-cased path; nothing
// when the folder does not exist.
SideLoadSearch search_other_apks(const std::filesystem::path& root);

}  // namespace installer
