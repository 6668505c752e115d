// The adb processes a kit's program starts: a script in the kit's place of adb
// notes each start (when, and its words) and runs the real adb.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench_support {

// Puts a script in the place of `host_tools`/adb that appends one line per
// start to `log` (the Unix time of the start as bash's EPOCHREALTIME, then
// each word after a tab) and then runs `real_adb` with the same words; the
// tools' manifest is rewritten for it, so the program verifies and caches the
// script as its adb. The script costs each start a bash start-up (about 2 ms).
void record_adb_starts(const std::filesystem::path& host_tools, const std::string& real_adb,
                       const std::filesystem::path& log);

struct AdbStart {
    double time = 0;  // Unix seconds
    std::vector<std::string> words;
};

// The starts the script noted, in order (words holding a tab or a line break
// are not told apart; the program's adb words hold neither).
std::vector<AdbStart> read_adb_starts(const std::filesystem::path& log);

}  // namespace bench_support
