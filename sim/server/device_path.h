// The unit's file system lives in one folder of the host (DIR/fs): device path
// "/data/local/tmp/x" is DIR/fs/data/local/tmp/x. Nothing may reach outside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace headunit_sim {

// True when `path` is `root` or lies below it (both absolute, canonical).
bool is_inside_root(const std::filesystem::path& root, const std::filesystem::path& path);

// The components of a device path after removing "." and resolving ".."
// (relative paths count from "/"). None when ".." climbs above the root.
std::optional<std::vector<std::string>> normalise_device_path(std::string_view device_path);

struct MappedPath {
    std::filesystem::path host_path;  // inside the root; empty when refused
    std::string error;                // why it was refused
};

// Maps a device path to the host for reading: the existing folders on the way
// are followed through symbolic links, each of which must stay inside `root`
// (an absolute, canonical folder). The last component is not followed.
MappedPath map_device_path(const std::filesystem::path& root, std::string_view device_path);

// The same for writing a file: missing parent folders are created (only ever
// inside the root); the last component must not be a folder.
MappedPath map_device_path_for_writing(const std::filesystem::path& root,
                                       std::string_view device_path);

}  // namespace headunit_sim
