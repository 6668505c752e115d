#include <cstdio>
#include <ctime>
#include <string>

#include "platform/calendar.h"

namespace platform {

std::string iso_local_time(std::time_t when) {
    const std::tm local = local_time(when);
    const std::tm utc = utc_time(when);
    // The offset from the two calendars (the C library's %z is a zone name on Windows).
    constexpr long MINUTES_A_DAY = 24L * 60L;
    const auto minutes_of_day = [](const std::tm& tm) { return tm.tm_hour * 60L + tm.tm_min; };
    long offset = 0;
    if (local.tm_year == utc.tm_year) {
        offset = (local.tm_yday - utc.tm_yday) * MINUTES_A_DAY + minutes_of_day(local) - minutes_of_day(utc);
    } else {
        // Across a new year the day of the year restarts; the offset is less than a day.
        offset = local.tm_year > utc.tm_year ? minutes_of_day(local) + MINUTES_A_DAY - minutes_of_day(utc)
                                             : -(minutes_of_day(utc) + MINUTES_A_DAY - minutes_of_day(local));
    }
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // Offsets run from -12:00 to +14:00.
    const int magnitude = static_cast<int>((offset < 0 ? -offset : offset) % MINUTES_A_DAY);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return std::string(text) + zone;
}

}  // namespace platform
