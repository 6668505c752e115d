// The calendar pair of the platform layer in POSIX time zones set through TZ
// (and tzset): the local time follows the zone, UTC does not move.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/calendar.h"
#include "tests/support/time_zone.h"

namespace {

using pellaro_test::TimeZone;

struct Calendar {
    int year, month, day, hour, minute;
};

Calendar calendar_of(const std::tm& tm) { return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min}; }

bool operator==(const Calendar& a, const Calendar& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

TEST(Calendar, LocalTimeFollowsTheZoneAndUtcStays) {
    TimeZone zone;
    // 2026-12-31 22:30:00 UTC and 2026-07-01 12:00:00 UTC (summer time in Europe).
    const std::time_t new_year_eve = 1798756200;
    const std::time_t midsummer = 1782907200;
    struct Case {
        const char* zone;
        std::time_t when;
        Calendar local;
    };
    const std::vector<Case> cases = {
        {"UTC0", new_year_eve, {2026, 12, 31, 22, 30}},
        {"<+0530>-5:30", new_year_eve, {2027, 1, 1, 4, 0}},
        {"<-03>3", new_year_eve, {2026, 12, 31, 19, 30}},
        {"<+14>-14", new_year_eve, {2027, 1, 1, 12, 30}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", new_year_eve, {2026, 12, 31, 23, 30}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", midsummer, {2026, 7, 1, 14, 0}},
    };
    for (const Case& c : cases) {
        zone.set(c.zone);
        EXPECT_TRUE(calendar_of(platform::local_time(c.when)) == c.local) << c.zone << " " << c.when;
        const Calendar utc = c.when == new_year_eve ? Calendar{2026, 12, 31, 22, 30} : Calendar{2026, 7, 1, 12, 0};
        EXPECT_TRUE(calendar_of(platform::utc_time(c.when)) == utc) << c.zone << " " << c.when;
    }
}

}  // namespace
