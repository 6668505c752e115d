// Report times: ISO 8601 local time with the offset from UTC, its sign and
// the local date across midnight (POSIX time zones set through TZ).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "installer/device/transcript.h"

namespace {

TEST(IsoLocalTime, CarriesTheOffsetFromUtcWithItsSign) {
    const char* kept = std::getenv("TZ");
    const std::string kept_zone = kept ? kept : "";
    // 2026-12-31 22:30:00 UTC: the offsets carry the local date past midnight and back.
    const std::time_t moment = 1798756200;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"UTC0", "2026-12-31T22:30:00+00:00"},
        {"<+0530>-5:30", "2027-01-01T04:00:00+05:30"},
        {"<-03>3", "2026-12-31T19:30:00-03:00"},
        {"<+14>-14", "2027-01-01T12:30:00+14:00"},
    };
    for (const auto& [zone, expected] : cases) {
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
        EXPECT_EQ(installer::iso_local_time(moment), expected) << zone;
    }
    if (kept) {
        ::setenv("TZ", kept_zone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
