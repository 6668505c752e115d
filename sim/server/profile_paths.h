// A profile names other files by paths relative to its own folder: "extends"
// a profile beside it, "replay" a capture file. Anchoring makes such paths
// absolute, so the profile means the same wherever it is read from (the
// applets read the copy in the unit's folder).
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace headunit_sim {

// `profile` (the JSON object read from `profile_file`) with a relative
// "replay" made absolute against the profile file's folder, and an "extends"
// that names a file beside the profile file made that file's absolute path.
// An "extends" naming a profile of the simulator's profiles folder ("stock")
// stays a name. Other values are left for the reader to refuse.
nlohmann::json anchor_profile_paths(nlohmann::json profile, const std::filesystem::path& profile_file);

}  // namespace headunit_sim
