// Whole-file reads and writes for the launcher's small files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// The file's bytes; throws std::filesystem::filesystem_error when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& file);

// Writes the bytes to a new file (replacing one of that name) and closes it;
// throws std::filesystem::filesystem_error on failure.
void write_file_bytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace launcher
