// Checks of the driver archive as a whole, made before anything is written:
// how its members' names fit together on the disk, and how its stored data
// is laid out. Each gives the message for the technician, or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip_reader.h"

namespace launcher {

// One member as it would land: its path relative to the destination, parts
// joined with "/".
struct LandingPath {
    std::string path;
    bool is_directory = false;
};

// A name part may have at most this many bytes (NAME_MAX, and within Windows'
// 255 UTF-16 units), a whole path at most this many characters, so that the
// folder stays usable beside the program on Windows.
constexpr std::size_t MAX_NAME_PART_BYTES = 255;
constexpr std::size_t MAX_PATH_CHARACTERS = 160;

// The unpacked driver may take at most this much (the real one is a few MB).
constexpr std::uint64_t MAX_UNPACKED_BYTES = 256ull << 20;

// A name part or a whole path (parts joined with "/") that is too long; also
// checked on the stored names before they are resolved on the disk.
std::optional<std::string> name_length_problem(const std::string& path);

// A file where another member needs a folder, the same path twice (a file
// involved), two paths that differ only in letter case (they are one on
// Windows), or a name that is too long.
std::optional<std::string> landing_problem(const std::vector<LandingPath>& paths);

// Members whose stored data overlap (one deflate stream read as many files),
// or more unpacked bytes than MAX_UNPACKED_BYTES.
std::optional<std::string> storage_problem(const std::vector<archive::ZipMember>& members);

}  // namespace launcher
