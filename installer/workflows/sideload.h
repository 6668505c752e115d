// Menu entry 2: every APK of the side-load folder, with its grants.
#pragma once

#include <filesystem>
#include <vector>

#include "installer/device/unit_session.h"
#include "installer/packages/kit_apks.h"

namespace installer {

// The APKs of the side-load folder `root` in install order (search_other_apks).
std::vector<std::filesystem::path> iter_other_apks(const std::filesystem::path& root);
bool install_other_apks(UnitSession& session, ActionRecord& record);

}  // namespace installer
