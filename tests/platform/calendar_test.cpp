// The calendar pair of the platform layer on every host: UTC of known moments.
// (Conversions from several threads at once: tests/device/iso_time_test.cpp, in
// a zone where local time and UTC differ, so that a shared record would show.)
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/calendar.h"

namespace {

TEST(Calendar, UtcOfKnownMoments) {
    struct Case {
        std::time_t when;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {951782400, 2000, 2, 29, 0, 0, 0},        // a leap day
        {1798756200, 2026, 12, 31, 22, 30, 0},
        {1798761599, 2026, 12, 31, 23, 59, 59},
    };
    for (const Case& c : cases) {
        const std::tm utc = platform::utc_time(c.when);
        EXPECT_EQ(utc.tm_year + 1900, c.year) << c.when;
        EXPECT_EQ(utc.tm_mon + 1, c.month) << c.when;
        EXPECT_EQ(utc.tm_mday, c.day) << c.when;
        EXPECT_EQ(utc.tm_hour, c.hour) << c.when;
        EXPECT_EQ(utc.tm_min, c.minute) << c.when;
        EXPECT_EQ(utc.tm_sec, c.second) << c.when;
    }
}

}  // namespace
