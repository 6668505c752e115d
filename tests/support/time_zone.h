// A POSIX time zone (TZ, then tzset) for one test, and the one before put
// back when it ends.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pellaro_test {

class TimeZone {
public:
    TimeZone() {
        if (const char* kept = std::getenv("TZ")) kept_ = kept;
    }
    ~TimeZone() {
        if (kept_) {
            ::setenv("TZ", kept_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;
    void set(const std::string& zone) {
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }

private:
    std::optional<std::string> kept_;
};

}  // namespace pellaro_test
