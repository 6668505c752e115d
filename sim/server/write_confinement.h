// The unit's commands run in the host's real /bin/sh, where a redirection to
// an absolute path names a host file. With Landlock the server confines itself,
// and so every command it starts, to writing inside the unit's folder.
#pragma once

#include <filesystem>
#include <string>

namespace headunit_sim {

// Allows file writes (creating, changing, removing, renaming) only below
// `unit_dir`, plus writes to /dev/null. Reading and running stay unrestricted.
// Returns false with the reason when the kernel cannot confine the process.
bool confine_writes_to(const std::filesystem::path& unit_dir, std::string& reason);

}  // namespace headunit_sim
