// Finding and installing the two suite APKs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace installer {

void uninstall_legacy_packages();
// (full path, file name) of the first existing candidate, or none (reported).
std::optional<std::pair<std::filesystem::path, std::string>> resolve_corvane_apk(
    const std::vector<std::vector<std::string>>& candidates, const std::string& label);
void print_corvane_install_status();
bool prepare_appstore_provider_authority();
bool install_all_apks();

}  // namespace installer
