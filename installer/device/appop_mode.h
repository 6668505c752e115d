// The reader of `appops get PKG OP`.
#pragma once

#include <string>
#include <string_view>

namespace installer {

// Pure reader of `appops get PKG OP`: "allow" from "OP: allow; time=...",
// the uid's mode first when the unit also prints "Uid mode: OP: M" (it
// overrides the package's unless it is "default"), "default (M)" from
// "No operations." with "Default mode: M", "default" from "No operations."
// alone (releases before Android 9 name no default mode: the op has it for
// the package), else "unknown".
std::string parse_appop_mode(std::string_view output, std::string_view op);

}  // namespace installer
