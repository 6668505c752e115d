#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/paths.h"

namespace platform {

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path executable_path() {
    std::error_code error;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::filesystem::filesystem_error("cannot find the program's own file", "/proc/self/exe", error);
    }
    return resolved;
}

std::optional<std::string> get_environment(std::string_view name) {
    const char* value = ::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::filesystem::path temp_directory() {
    const auto tmpdir = get_environment("TMPDIR");
    if (tmpdir && !tmpdir->empty()) return std::filesystem::path(*tmpdir);
    return std::filesystem::path("/tmp");
}

std::string tool_file_name(std::string_view base_name) { return std::string(base_name); }

void atomic_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw std::filesystem::filesystem_error("cannot replace file", from, to,
                                                std::error_code(errno, std::generic_category()));
    }
}

void make_executable(const std::filesystem::path& file) {
    if (::chmod(file.c_str(), 0755) != 0) {
        throw std::filesystem::filesystem_error("cannot make file executable", file,
                                                std::error_code(errno, std::generic_category()));
    }
}

}  // namespace platform
