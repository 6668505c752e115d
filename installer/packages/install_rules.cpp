#include "installer/packages/install_rules.h"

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

namespace {

// Whether the report's runtime permission line says it is granted.
bool runtime_granted(std::string_view report, const std::string& permission) {
    const std::string head = permission + ": granted=true";
    for (const auto raw : text::split_lines(report)) {
        if (text::trim(raw).starts_with(head)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> grants_given(std::string_view report_before, std::string_view report_after) {
    std::vector<std::string> given;
    for (const auto& permission : parse_runtime_permissions(report_after)) {
        if (runtime_granted(report_after, permission) && !runtime_granted(report_before, permission)) {
            given.push_back(permission);
        }
    }
    return given;
}

}  // namespace installer
