#include "sim/server/device_path.h"

#include <system_error>

namespace headunit_sim {

namespace fs = std::filesystem;

namespace {

MappedPath refused(std::string error) {
    return MappedPath{{}, std::move(error)};
}

MappedPath map_path(const fs::path& root, std::string_view device_path, bool create_parents) {
    const auto components = normalise_device_path(device_path);
    if (!components) return refused("path escapes the unit's file system: " + std::string(device_path));
    if (components->empty()) return MappedPath{root, {}};
    fs::path current = root;
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        const fs::path next = current / (*components)[i];
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(next, ec);
        if (fs::is_symlink(status)) {
            const fs::path target = fs::canonical(next, ec);
            if (ec) return refused("broken link in path: " + std::string(device_path));
            if (!is_inside_root(root, target))
                return refused("path escapes the unit's file system: " + std::string(device_path));
            if (!fs::is_directory(target)) return refused("not a directory: " + std::string(device_path));
            current = target;
        } else if (fs::is_directory(status)) {
            current = next;
        } else if (fs::exists(status)) {
            return refused("not a directory: " + std::string(device_path));
        } else if (create_parents) {
            if (!fs::create_directory(next, ec) && ec)
                return refused("cannot create directory: " + std::string(device_path));
            current = next;
        } else {
            return refused("no such file or directory: " + std::string(device_path));
        }
    }
    return MappedPath{current / components->back(), {}};
}

}  // namespace

bool is_inside_root(const fs::path& root, const fs::path& path) {
    auto root_it = root.begin();
    auto path_it = path.begin();
    for (; root_it != root.end(); ++root_it, ++path_it) {
        if (path_it == path.end() || *root_it != *path_it) return false;
    }
    return true;
}

std::optional<std::vector<std::string>> normalise_device_path(std::string_view device_path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= device_path.size()) {
        std::size_t end = device_path.find('/', start);
        if (end == std::string_view::npos) end = device_path.size();
        const std::string_view part = device_path.substr(start, end - start);
        if (part == "..") {
            if (components.empty()) return std::nullopt;
            components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.emplace_back(part);
        }
        start = end + 1;
    }
    return components;
}

MappedPath map_device_path(const fs::path& root, std::string_view device_path) {
    return map_path(root, device_path, false);
}

MappedPath map_device_path_for_writing(const fs::path& root, std::string_view device_path) {
    MappedPath mapped = map_path(root, device_path, true);
    if (!mapped.host_path.empty()) {
        std::error_code ec;
        if (mapped.host_path == root || fs::is_directory(fs::symlink_status(mapped.host_path, ec)))
            return refused("is a directory: " + std::string(device_path));
    }
    return mapped;
}

}  // namespace headunit_sim
