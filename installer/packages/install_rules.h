// How the unit's package manager answers an install or a removal: pure rules
// on its combined output; and what an install does about the version the unit
// already has.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common.h"
#include "installer/device/install_plan.h"

namespace installer {

// The package manager does not take the installer option ("-i PACKAGE").
bool is_installer_rejection(const std::string& output);

// The unit refuses the APK because of the installed package's version or
// signature; removing that package first lets the install through.
bool is_version_or_signature_conflict(const std::string& output);
// The unit does not let the shell grant runtime permissions at install ("-g"
// needs INSTALL_GRANT_RUNTIME_PERMISSIONS): the install goes through without it.
bool is_grant_flag_refusal(const std::string& output);

// The unit refuses the APK because the installed package is signed by another
// key (INSTALL_FAILED_UPDATE_INCOMPATIBLE, "signatures do not match").
bool is_signature_conflict(const std::string& output);

// The decision for the APK's identity against the installed version (none:
// not installed). `force` deletes an equal or newer installed app; a standing
// answer of no (a run without the menu, without --reinstall) keeps it.
InstallDecision decide_install(const VersionInfo& local, const std::optional<VersionInfo>& installed, bool force,
                               std::optional<bool> standing_answer);

// Pure: the runtime permissions an install over the package granted, from
// its package report before and after the install ("NAME: granted=BOOL"
// under "runtime permissions:"): granted after and not before.
std::vector<std::string> grants_given(std::string_view report_before, std::string_view report_after);

}  // namespace installer
