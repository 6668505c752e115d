// How the unit's package manager answers an install or a removal: pure rules
// on its combined output.
#pragma once

#include <string>

namespace installer {

// The package manager does not take the installer option ("-i PACKAGE").
bool is_installer_rejection(const std::string& output);

// The unit refuses the APK because of the installed package's version or
// signature; removing that package first lets the install through.
bool is_version_or_signature_conflict(const std::string& output);

}  // namespace installer
