#include "sim/server/profile_paths.h"

#include <string>
#include <system_error>

namespace headunit_sim {

namespace fs = std::filesystem;

nlohmann::json anchor_profile_paths(nlohmann::json profile, const fs::path& profile_file) {
    if (!profile.is_object()) return profile;
    const fs::path folder = fs::absolute(profile_file).parent_path();
    if (const auto replay = profile.find("replay"); replay != profile.end() && replay->is_string()) {
        const fs::path file = replay->get<std::string>();
        if (!file.empty() && file.is_relative()) *replay = (folder / file).lexically_normal().string();
    }
    if (const auto base = profile.find("extends"); base != profile.end() && base->is_string()) {
        fs::path file = base->get<std::string>();
        if (!file.has_extension()) file += ".json";
        std::error_code ec;
        if (file.is_relative() && fs::exists(folder / file, ec)) *base = (folder / file).lexically_normal().string();
    }
    return profile;
}

}  // namespace headunit_sim
