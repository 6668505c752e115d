// Putting one APK onto the unit and taking packages off it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace installer {

bool install_apk_via_shell(const std::filesystem::path& apk_path, bool force = false,
                           const std::optional<std::string>& package_hint = std::nullopt);
bool uninstall_pkg_via_shell(const std::string& package);

}  // namespace installer
