#include "installer/device/appop_mode.h"

#include <optional>

#include "installer/text.h"

namespace installer {

std::string parse_appop_mode(std::string_view output, std::string_view op) {
    const std::string head = std::string(op) + ":";
    constexpr std::string_view UID_MODE = "Uid mode: ";
    constexpr std::string_view DEFAULT_MODE = "Default mode:";
    std::optional<std::string> package_mode, uid_mode, default_mode;
    bool no_operations = false;
    for (const auto raw : text::split_lines(output)) {
        auto line = text::trim(raw);
        if (line == "No operations.") no_operations = true;
        const bool for_the_uid = line.starts_with(UID_MODE);
        if (for_the_uid) line = text::trim(line.substr(UID_MODE.size()));
        if (line.starts_with(head)) {
            const auto rest = text::trim(line.substr(head.size()));
            std::string mode(text::trim(rest.substr(0, rest.find(';'))));
            auto& slot = for_the_uid ? uid_mode : package_mode;
            if (!slot) slot = std::move(mode);
        } else if (line.starts_with(DEFAULT_MODE) && !default_mode) {
            default_mode = "default (" + std::string(text::trim(line.substr(DEFAULT_MODE.size()))) + ")";
        }
    }
    // A mode set for the app's uid overrides the package's own; "default"
    // leaves the decision to it.
    if (uid_mode && (*uid_mode != "default" || !package_mode)) return *uid_mode;
    if (package_mode) return *package_mode;
    if (default_mode) return *default_mode;
    return no_operations ? "default" : "unknown";
}

}  // namespace installer
