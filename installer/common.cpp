#include "installer/common.h"

namespace installer {

bool succeeded(const std::optional<CommandResult>& result) { return result && result->exit_status == 0; }

std::filesystem::path apk_candidate_path(const std::vector<std::string>& parts) {
    std::filesystem::path joined;
    for (const auto& part : parts) joined /= std::filesystem::path(std::u8string(part.begin(), part.end()));
    return joined.make_preferred();
}

}  // namespace installer
