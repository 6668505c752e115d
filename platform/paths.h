// File-system seams: UTF-8 paths, the program's own location, the environment,
// the temporary folder and the atomic replacement of a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 text <-> path, the same on every host (no ANSI code page involved).
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// Absolute path of the running executable, from the system (not argv[0]).
std::filesystem::path executable_path();

// Value of an environment variable (UTF-8), none when it is not set.
std::optional<std::string> get_environment(std::string_view name);

// The system's temporary folder (TMPDIR on POSIX, GetTempPathW on Windows).
std::filesystem::path temp_directory();

// File name of a device tool on this host: "adb" here, "adb.exe" on Windows.
std::string tool_file_name(std::string_view base_name);

// Replaces `to` by `from` in one atomic step (an existing `to` is replaced).
// Throws std::filesystem::filesystem_error on failure.
void atomic_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Marks a file executable for its owner and everyone (0755); nothing on Windows.
void make_executable(const std::filesystem::path& file);

// Whether the host's file system compares file names without regard to letter
// case (Windows and macOS by default; Linux file systems do not).
constexpr bool file_names_case_insensitive() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return false;
#endif
}

}  // namespace platform
