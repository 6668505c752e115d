// A moment in the calendar, local and UTC. The C library's localtime and
// gmtime return one buffer shared by every thread (and by the two of them in
// glibc): these fill the caller's own record and may be called from several
// threads at once.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// The local calendar time of a moment, in the time zone the process read
// before its first conversion (TZ, else the system's; a program that changes
// TZ on POSIX calls tzset for the change to count); a zero record when the
// moment cannot be converted.
std::tm local_time(std::time_t when);

// The same moment in UTC; a zero record when it cannot be converted.
std::tm utc_time(std::time_t when);

// The moment as ISO 8601 local time with the offset from UTC:
// "2026-12-16T03:41:07+03:00" (the offset from the two calendars: the C
// library's %z is a zone name on Windows).
std::string iso_local_time(std::time_t when);

}  // namespace platform
