// The kit self-check: one line of JSON about the deploy folder and the tools.
#pragma once

#include <string>

namespace launcher {

// Runs the version commands of the cached adb and aapt (15 seconds each) and
// returns the report line without its line break. Throws LauncherError when a
// tool cannot be run, ends with a non-zero status or passes its time limit.
std::string self_check_report();

// What --version prints: the program's version, then the first line of each
// cached tool's own version answer (a tool that cannot answer says so).
std::string version_report();

}  // namespace launcher
