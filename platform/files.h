// Files that several programs write at once: records appended to a shared log.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Appends `record` to the file in one write that no other program's
// append interleaves with. A file that does not exist yet is first made
// holding `header` (written whole under a temporary name and moved into
// place without replacing, so that no program's record lands before the
// header and no header is written twice). False when the file could not
// be made or written (nothing half-written is left under the file's name).
bool append_record(const std::filesystem::path& file, std::string_view header, std::string_view record);

}  // namespace platform
