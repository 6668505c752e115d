#include <ctime>
#include <string>
#include <utility>

#include "platform/calendar.h"
#include "platform/claim.h"

namespace platform {

namespace {

// One line of the claim file: its key, a blank, the value without line breaks.
void add_line(std::string& text, std::string_view key, std::string_view value) {
    text.append(key);
    text.push_back(' ');
    for (const char c : value) text.push_back(c == '\n' || c == '\r' ? ' ' : c);
    text.push_back('\n');
}

}  // namespace

ExclusiveClaim::ExclusiveClaim(ExclusiveClaim&& other) noexcept
    : native_(std::exchange(other.native_, NONE)), file_(std::move(other.file_)) {}

ExclusiveClaim& ExclusiveClaim::operator=(ExclusiveClaim&& other) noexcept {
    if (this != &other) {
        release();
        native_ = std::exchange(other.native_, NONE);
        file_ = std::move(other.file_);
    }
    return *this;
}

ExclusiveClaim::~ExclusiveClaim() { release(); }

std::string claim_text(const ClaimHolder& holder) {
    std::string text;
    add_line(text, "pid", std::to_string(holder.pid));
    add_line(text, "since", holder.since);
    add_line(text, "program", holder.program);
    add_line(text, "what", holder.what);
    return text;
}

std::optional<ClaimHolder> read_claim_text(std::string_view text) {
    ClaimHolder holder;
    unsigned seen = 0;  // one bit a key
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // the last line is still being written
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, blank);
        const std::string value(line.substr(blank + 1));
        if (key == "pid") {
            try {
                std::size_t used = 0;
                holder.pid = std::stoll(value, &used);
                if (used != value.size()) return std::nullopt;
            } catch (const std::exception&) {
                return std::nullopt;
            }
            seen |= 1;
        } else if (key == "since") {
            holder.since = value;
            seen |= 2;
        } else if (key == "program") {
            holder.program = value;
            seen |= 4;
        } else if (key == "what") {
            holder.what = value;
            seen |= 8;
        }
    }
    if (seen != 15 || holder.pid <= 0) return std::nullopt;
    return holder;
}

std::string iso_local_time_now() { return iso_local_time(std::time(nullptr)); }

}  // namespace platform
