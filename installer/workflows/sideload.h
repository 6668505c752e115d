// Menu entry 2: every APK of the side-load folder, with its grants.
#pragma once

#include <filesystem>
#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

// The side-load folder's APKs in install order, and the folders below it that
// could not be read (not opened, or a read failing halfway).
struct SideLoadSearch {
    std::vector<std::filesystem::path> apks;
    std::vector<std::filesystem::path> unreadable_folders;
};

SideLoadSearch search_other_apks();
std::vector<std::filesystem::path> iter_other_apks();
bool install_other_apks(UnitSession& session, ActionRecord& record);

}  // namespace installer
