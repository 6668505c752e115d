// Finding and installing the two suite APKs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

// Packages that earlier editions of the suite left on units.
inline const std::string LEGACY_APP_PKG = "app.tessimo";
inline const std::vector<std::string> LEGACY_MAIN_PACKAGES = {
    "com.corvane.oldpanel", "com.geely.corvane", "com.corvane.backdrop_r2", LEGACY_APP_PKG};
inline const std::string LEGACY_WEATHER_PKG = "com.corvane.meteo";
// The former stand-alone holder of the app-store provider authority.
inline const std::string LEGACY_APPSTORE_SHIM_PKG = "com.corvane.launcherallowlist";

void uninstall_legacy_packages(UnitSession& session);
// (full path, file name) of the first existing candidate below the kit's
// APK root `apk_dir`, or none (shown, and kept as the failure of the action
// `record` keeps).
std::optional<std::pair<std::filesystem::path, std::string>> resolve_corvane_apk(
    const std::filesystem::path& apk_dir, const std::vector<std::vector<std::string>>& candidates,
    const std::string& label, ActionRecord* record = nullptr);
void print_corvane_install_status(UnitSession& session);
bool prepare_appstore_provider_authority(UnitSession& session);
bool install_all_apks(UnitSession& session, ActionRecord& record);

}  // namespace installer
