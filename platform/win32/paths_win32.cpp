#include <windows.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "platform/win32/wide_text.h"

namespace platform {

using win32::narrow;
using win32::widen;

namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

bool same_contents(const std::filesystem::path& one, const std::filesystem::path& other) {
    std::ifstream first(one, std::ios::binary);
    std::ifstream second(other, std::ios::binary);
    if (!first || !second) return false;
    std::vector<char> first_chunk(1 << 16);
    std::vector<char> second_chunk(1 << 16);
    for (;;) {
        first.read(first_chunk.data(), static_cast<std::streamsize>(first_chunk.size()));
        second.read(second_chunk.data(), static_cast<std::streamsize>(second_chunk.size()));
        const std::streamsize got = first.gcount();
        if (got != second.gcount()) return false;
        if (!std::equal(first_chunk.begin(), first_chunk.begin() + got, second_chunk.begin())) return false;
        if (got == 0) return first.eof() && second.eof();
    }
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw std::filesystem::filesystem_error("cannot find the program's own file", last_error());
        }
        // A full buffer means the name may have been cut: try again with more room.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> get_environment(std::string_view name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return narrow(value);
        }
        value.resize(length);  // the size needed, terminating zero included
    }
}

std::filesystem::path temp_directory() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size()) {
        throw std::filesystem::filesystem_error("cannot find the temporary folder", last_error());
    }
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

std::string tool_file_name(std::string_view base_name) { return std::string(base_name) + ".exe"; }

void atomic_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Windows refuses to replace a file that is open without delete sharing or
    // that is running: another copy of this program may be hashing the same
    // cached tool, or running it (adb's server runs from its cache copy for
    // as long as it lives). A short wait covers the first; when the file in
    // place already holds the same bytes, there is nothing left to replace.
    constexpr int ATTEMPTS = 20;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
        const DWORD error = ::GetLastError();
        const bool in_use =
            error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (in_use && same_contents(from, to)) {
            std::error_code ignored;
            std::filesystem::remove(from, ignored);
            return;
        }
        if (!in_use || attempt == ATTEMPTS) {
            throw std::filesystem::filesystem_error(
                "cannot replace file", from, to, std::error_code(static_cast<int>(error), std::system_category()));
        }
        ::Sleep(50);
    }
}

void make_executable(const std::filesystem::path&) {}

}  // namespace platform
