#include <time.h>

#include "platform/calendar.h"

namespace platform {

std::tm local_time(std::time_t when) {
    std::tm local{};
    if (::localtime_s(&local, &when) != 0) return std::tm{};
    return local;
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    if (::gmtime_s(&utc, &when) != 0) return std::tm{};
    return utc;
}

}  // namespace platform
