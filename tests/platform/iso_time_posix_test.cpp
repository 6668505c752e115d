// Report times: ISO 8601 local time with the offset from UTC, its sign and
// the local date across midnight (POSIX time zones set through TZ), also from
// several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/calendar.h"
#include "tests/support/time_zone.h"

namespace {

TEST(IsoLocalTime, CarriesTheOffsetFromUtcWithItsSign) {
    pellaro_test::TimeZone time_zone;
    // 2026-12-31 22:30:00 UTC: the offsets carry the local date past midnight and back.
    const std::time_t moment = 1798756200;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"UTC0", "2026-12-31T22:30:00+00:00"},
        {"<+0530>-5:30", "2027-01-01T04:00:00+05:30"},
        {"<-03>3", "2026-12-31T19:30:00-03:00"},
        {"<+14>-14", "2027-01-01T12:30:00+14:00"},
    };
    for (const auto& [zone, expected] : cases) {
        time_zone.set(zone);
        EXPECT_EQ(platform::iso_local_time(moment), expected) << zone;
    }
}

// The reports, log file names and day records of several units are stamped
// from their threads at once: each stamp is the local time with its offset,
// never a UTC time another thread's conversion left behind.
TEST(IsoLocalTime, ThreadsStampingAtOnceEachGetTheLocalTimeAndItsOffset) {
    pellaro_test::TimeZone time_zone;
    time_zone.set("<+0530>-5:30");
    const std::time_t moment = 1798756200;  // 2026-12-31 22:30:00 UTC
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 3000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                if (platform::iso_local_time(moment) != "2027-01-01T04:00:00+05:30") ++wrong;
                if (platform::utc_time(moment).tm_hour != 22) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
