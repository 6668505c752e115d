#include <time.h>

#include "platform/calendar.h"

namespace platform {

std::tm local_time(std::time_t when) {
    // localtime_r need not read the zone itself: it is read once, before the
    // first conversion (a later change of TZ counts after a call of tzset).
    // Not at every call: glibc's tzset frees and copies its record of TZ each
    // time TZ is unset, under a lock of its own.
    static const bool zone_read = (::tzset(), true);
    static_cast<void>(zone_read);
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return std::tm{};
    return local;
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    if (::gmtime_r(&when, &utc) == nullptr) return std::tm{};
    return utc;
}

}  // namespace platform
