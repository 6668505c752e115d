// The kit self-check: one line of JSON about the deploy folder and the tools.
#pragma once

#include <string>

namespace launcher {

// Runs the version commands of the cached adb and aapt (15 seconds each) and
// returns the report line without its line break. Throws LauncherError when a
// tool cannot be run, ends with a non-zero status or passes its time limit.
std::string self_check_report();

}  // namespace launcher
