#include "launcher/closest_option.h"

#include <algorithm>

namespace launcher {

namespace {

std::string_view without_dashes(std::string_view name) {
    const std::size_t start = name.find_first_not_of('-');
    return start == std::string_view::npos ? std::string_view() : name.substr(start);
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the distance table: the row before the last, the last one and this one.
    std::vector<std::size_t> before_last(b.size() + 1);
    std::vector<std::size_t> last(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], before_last[j - 2] + 1);
            }
        }
        std::swap(before_last, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::optional<std::string> closest_option(std::string_view unknown, const std::vector<std::string>& known) {
    const std::string_view word = without_dashes(unknown);
    const std::size_t allowed = word.size() / 3;
    std::optional<std::string> closest;
    std::size_t best = allowed + 1;
    for (const auto& name : known) {
        const std::size_t distance = edit_distance(word, without_dashes(name));
        if (distance < best) {
            best = distance;
            closest = name;
        }
    }
    return closest;
}

}  // namespace launcher
