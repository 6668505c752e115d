// Console runner, console set-up, resource directory, tool cache and driver
// archive: what any console launcher of this kind needs.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace launcher {

// A requested end of the program with a status (help: 0, usage error: 2).
struct RequestedExit {
    int status = 0;
};

// A failure of the launcher itself, shown by the runner as "Ошибка: <message>".
struct LauncherError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the action inside the console runner and returns the exit code:
// 0/returned value, requested status, 130 for an interrupt or end of input,
// 1 for any other failure; waits for Enter after a failure at a terminal
// unless "--no-pause" is among the raw arguments.
int run_console(const std::function<int()>& action, const std::vector<std::string>& raw_args);

void configure_console();
std::filesystem::path bundle_dir();
std::filesystem::path cache_tools();
int extract_driver(const std::filesystem::path& deploy_dir);

// One member of host_tools/manifest.json: a plain file name and its SHA-256 as written.
struct ManifestEntry {
    std::string name;
    std::string digest;
};

// Reads the manifest's JSON text, members in their written order. Throws
// LauncherError for text that is not a JSON object, a name that is no plain
// file name, or a digest that is not text.
std::vector<ManifestEntry> parse_tool_manifest(const std::string& bytes);

}  // namespace launcher
