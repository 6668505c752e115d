// The verified per-user copies of the device tools that travel with the program.
#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <string>
#include <system_error>

#include "launcher/files.h"
#include "launcher/launcher_common.h"
#include "platform/paths.h"
#include "platform/sha256.h"

namespace launcher {

namespace {

namespace fs = std::filesystem;

const std::string HOST_TOOLS = "host_tools";
const std::string MANIFEST = "manifest.json";
const std::string DAMAGED_TOOL = "Повреждён встроенный инструмент: ";
constexpr std::size_t IDENTITY_DIGITS = 20;
constexpr std::chrono::minutes STALE_COPY_AGE{10};

// A manifest entry names one file inside host_tools and inside the tool
// directory; anything that could reach another folder is refused.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

nlohmann::ordered_json parse_manifest(const std::string& bytes) {
    nlohmann::ordered_json manifest;
    try {
        manifest = nlohmann::ordered_json::parse(bytes);
    } catch (const nlohmann::json::exception& error) {
        throw LauncherError("manifest.json повреждён: " + std::string(error.what()));
    }
    if (!manifest.is_object()) throw LauncherError("manifest.json повреждён: ожидается объект JSON");
    for (const auto& [name, digest] : manifest.items()) {
        if (!is_plain_file_name(name)) throw LauncherError("Недопустимое имя файла в manifest.json: " + name);
        if (!digest.is_string()) throw LauncherError("manifest.json повреждён: нет SHA-256 для " + name);
    }
    return manifest;
}

fs::path cache_root() {
    const auto local_app_data = platform::get_environment("LOCALAPPDATA");
    if (local_app_data && !local_app_data->empty()) return platform::path_from_utf8(*local_app_data);
    return platform::temp_directory();
}

bool holds_verified_copy(const fs::path& file, const std::string& expected_digest) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return false;
    try {
        return platform::sha256_hex(read_file_bytes(file)) == expected_digest;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

std::string unique_suffix() {
    static std::random_device device;
    static std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
    const auto value = generator();
    static constexpr char HEX[] = "0123456789abcdef";
    std::string suffix;
    for (int shift = 60; shift >= 0; shift -= 4) suffix.push_back(HEX[(value >> shift) & 0xF]);
    return suffix;
}

// Writes the copy beside its destination under a unique ".tmp" name and
// renames it into place in one step, so that the destination is always absent,
// the old file or a complete copy, whoever else fills the folder at the time.
void install_copy(const fs::path& destination, const std::string& bytes) {
    const fs::path temporary =
        destination.parent_path() / platform::path_from_utf8(platform::path_to_utf8(destination.filename()) + "." +
                                                             unique_suffix() + ".tmp");
    try {
        write_file_bytes(temporary, bytes);
        platform::make_executable(temporary);
        platform::atomic_replace(temporary, destination);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

// A temporary copy is "<tool name>.<16 hex digits>.tmp" (install_copy).
bool is_copy_in_progress_name(const std::string& file_name, const nlohmann::ordered_json& manifest) {
    constexpr std::size_t SUFFIX = 1 + 16 + 4;
    if (file_name.size() <= SUFFIX || !file_name.ends_with(".tmp")) return false;
    const std::string tool = file_name.substr(0, file_name.size() - SUFFIX);
    const std::string digits = file_name.substr(tool.size() + 1, 16);
    return file_name[tool.size()] == '.' && manifest.contains(tool) &&
           digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Removes the temporary copies that a killed program left behind. A writer
// writes one copy in well under a second and renames it at once, and every
// write moves the file's time on; so a temporary copy untouched for
// STALE_COPY_AGE has no living writer, while one still being written is
// always younger and is left alone. Only names of this cache's own pattern
// are touched, and a file that cannot be removed stays.
void remove_stale_copies(const fs::path& tool_dir, const nlohmann::ordered_json& manifest) {
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(tool_dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        if (!it->is_regular_file(entry_error)) continue;
        if (!is_copy_in_progress_name(platform::path_to_utf8(it->path().filename()), manifest)) continue;
        const auto written = it->last_write_time(entry_error);
        if (entry_error || now - written < STALE_COPY_AGE) continue;
        fs::remove(it->path(), entry_error);
    }
}

}  // namespace

std::filesystem::path bundle_dir() { return platform::executable_path().parent_path(); }

std::filesystem::path cache_tools() {
    const fs::path host_tools = bundle_dir() / HOST_TOOLS;
    std::string manifest_bytes;
    try {
        manifest_bytes = read_file_bytes(host_tools / MANIFEST);
    } catch (const fs::filesystem_error&) {
        throw LauncherError("Не удалось прочитать " + platform::path_to_utf8(host_tools / MANIFEST));
    }
    const nlohmann::ordered_json manifest = parse_manifest(manifest_bytes);

    const std::string identity = platform::sha256_hex(manifest_bytes).substr(0, IDENTITY_DIGITS);
    const fs::path tool_dir = cache_root() / "Pellaro" / "deploy-tools" / identity;
    fs::create_directories(tool_dir);
    remove_stale_copies(tool_dir, manifest);

    for (const auto& [name, digest_value] : manifest.items()) {
        const std::string expected = digest_value.get<std::string>();
        const fs::path destination = tool_dir / platform::path_from_utf8(name);
        if (holds_verified_copy(destination, expected)) continue;

        std::string bytes;
        try {
            bytes = read_file_bytes(host_tools / platform::path_from_utf8(name));
        } catch (const fs::filesystem_error&) {
            throw LauncherError(DAMAGED_TOOL + name);
        }
        if (platform::sha256_hex(bytes) != expected) throw LauncherError(DAMAGED_TOOL + name);
        install_copy(destination, bytes);
    }
    return tool_dir;
}

}  // namespace launcher
