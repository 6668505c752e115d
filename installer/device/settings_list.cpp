#include "installer/device/settings_list.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "installer/text.h"

namespace installer {

namespace {

// "NAME=..." with a name of the letters, digits and marks settings keys are made of.
bool is_setting_line(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string_view::npos) return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(equals), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-' || c == ':';
    });
}

}  // namespace

bool setting_cut_in_list(std::string_view listed, std::string_view name) {
    const auto lines = text::split_lines(listed);
    const std::string head = std::string(name) + "=";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with(head)) continue;
        const bool blank_end = lines[i].size() > head.size() && (lines[i].back() == ' ' || lines[i].back() == '\t');
        return blank_end || (i + 1 < lines.size() && !is_setting_line(lines[i + 1]));
    }
    return false;
}

}  // namespace installer
