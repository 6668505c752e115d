// Shared by the fuzz targets: the fuzzer's bytes as text, and as one finished
// adb run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer/common.h"

namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// "STDOUT", "STDOUT\0STDERR" or "STDOUT\0STDERR\0S": the exit status is the
// byte S (0 when absent), so a captured answer is its own seed.
inline installer::CommandResult as_command_result(std::string_view text) {
    installer::CommandResult result;
    const std::size_t first = text.find('\0');
    result.stdout_text = std::string(text.substr(0, first));
    if (first == std::string_view::npos) return result;
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = rest.find('\0');
    result.stderr_text = std::string(rest.substr(0, second));
    if (second != std::string_view::npos && second + 1 < rest.size()) {
        result.exit_status = static_cast<unsigned char>(rest[second + 1]);
    }
    return result;
}

// The first line names the package the report is read for; the rest is the report.
struct PackageAndReport {
    std::string package;
    std::string_view report;
};

inline PackageAndReport split_first_line(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {std::string(text), {}};
    return {std::string(text.substr(0, end)), text.substr(end + 1)};
}

}  // namespace fuzz
