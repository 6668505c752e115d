/*
 * Classifies package manager output by searching for fixed phrases: the upper-case failure codes
 * are matched as written, while the prose messages are sought in a lower-cased copy, so their
 * capitalisation does not matter.
 */
#include "installer/packages/install_rules.h"

#include "installer/text.h"

namespace installer {

bool is_installer_rejection(const std::string& output) {
    return text::contains(output, "Unknown option") || text::contains(output, "INSTALL_FAILED_INVALID_INSTALLER") ||
           text::contains(text::ascii_lower(output), "invalid installer");
}

bool is_version_or_signature_conflict(const std::string& output) {
    return text::contains(output, "INSTALL_FAILED_VERSION_DOWNGRADE") ||
           text::contains(output, "INSTALL_FAILED_UPDATE_INCOMPATIBLE") ||
           text::contains(text::ascii_lower(output), "signatures do not match");
}

}  // namespace installer
