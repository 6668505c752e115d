#include "installer/packages/install_rules.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "installer/device/package_dump.h"
#include "installer/text.h"

namespace installer {

bool is_installer_rejection(const std::string& output) {
    return text::contains(output, "Unknown option") || text::contains(output, "INSTALL_FAILED_INVALID_INSTALLER") ||
           text::contains(text::ascii_lower(output), "invalid installer");
}

bool is_signature_conflict(const std::string& output) {
    return text::contains(output, "INSTALL_FAILED_UPDATE_INCOMPATIBLE") ||
           text::contains(text::ascii_lower(output), "signatures do not match");
}

bool is_version_or_signature_conflict(const std::string& output) {
    return text::contains(output, "INSTALL_FAILED_VERSION_DOWNGRADE") || is_signature_conflict(output);
}

bool is_grant_flag_refusal(const std::string& output) {
    return text::contains(output, "INSTALL_GRANT_RUNTIME_PERMISSIONS");
}

InstallDecision decide_install(const VersionInfo& local, const std::optional<VersionInfo>& installed, bool force,
                               std::optional<bool> standing_answer) {
    if (!installed) return InstallDecision::install;
    if (!local.version_code || !installed->version_code) return InstallDecision::update_unverified;
    if (*local.version_code > *installed->version_code) return InstallDecision::update;
    if (force) return InstallDecision::reinstall;
    if (standing_answer == false) {
        return *local.version_code == *installed->version_code ? InstallDecision::same_version_kept
                                                               : InstallDecision::newer_installed_kept;
    }
    return InstallDecision::ask;
}

std::vector<std::string> grants_given(std::string_view report_before, std::string_view report_after) {
    const std::set<std::string> granted_before = parse_granted_runtime_permissions(report_before);
    std::vector<std::string> given;
    std::ranges::set_difference(parse_granted_runtime_permissions(report_after), granted_before,
                                std::back_inserter(given));
    return given;
}

}  // namespace installer
