// Menu entry 2: every APK of the side-load folder, with its grants.
#pragma once

#include <filesystem>
#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

std::vector<std::filesystem::path> iter_other_apks();
bool install_other_apks(UnitSession& session);

}  // namespace installer
