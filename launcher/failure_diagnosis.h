// The one diagnostic line the console runner prints after the failure's
// message: what kind of failure it was and at which step of the run, in the
// program's own words (never a library's type names), on one line.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace launcher {

// "Диагностика: <kind>, этап: <step>", followed by "; причина: <kind>: <text>"
// when the failure was raised from another one. Ends with a line break.
std::string diagnostic_line(const std::exception& failure, std::string_view step);

}  // namespace launcher
