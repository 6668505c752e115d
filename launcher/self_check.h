// The kit self-check: one line of JSON about the deploy folder and the tools.
#pragma once

#include <string>

#include "installer/common.h"

namespace launcher {

// Runs the version commands of the configuration's adb and aapt (15 seconds
// each) and returns the report line about the kit's folders and tools without
// its line break. Throws LauncherError when a
// tool cannot be run, ends with a non-zero status or passes its time limit.
std::string self_check_report(const installer::InstallerConfig& config);

// What --version prints: the program's version, then the first line of each
// tool's own version answer (a tool that cannot answer says so).
std::string version_report(const installer::InstallerConfig& config);

}  // namespace launcher
