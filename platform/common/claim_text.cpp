#include <algorithm>
#include <cstdio>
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

// Days since 1970-01-01 of a calendar date (the proleptic Gregorian calendar).
long long days_from_civil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

long long seconds_of(const std::tm& when) {
    return days_from_civil(when.tm_year + 1900LL, static_cast<unsigned>(when.tm_mon + 1),
                           static_cast<unsigned>(when.tm_mday)) *
               86400 +
           when.tm_hour * 3600LL + when.tm_min * 60LL + when.tm_sec;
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

std::string iso_local_time_now() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = local_time(now);
    const long long offset_minutes = (seconds_of(local) - seconds_of(utc_time(now))) / 60;
    // A zone is less than a day off UTC; the bound keeps the text short for any input.
    const int offset = static_cast<int>(std::min<long long>(offset_minutes < 0 ? -offset_minutes : offset_minutes, 1439));
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

}  // namespace platform
