// The calendar pair of the platform layer on every host: UTC of known moments,
// and conversions from several threads at once that each get their own record.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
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

bool same_minute(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday && a.tm_hour == b.tm_hour && a.tm_min == b.tm_min;
}

// Each unit's thread stamps its report, log names and day record while the
// others do: no conversion sees another's result.
TEST(Calendar, ThreadsConvertingAtOnceEachGetTheirOwnRecord) {
    const std::time_t moment = 1798756200;
    const std::tm local = platform::local_time(moment);
    const std::tm utc = platform::utc_time(moment);
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                if (!same_minute(platform::local_time(moment), local)) ++wrong;
                if (!same_minute(platform::utc_time(moment), utc)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
