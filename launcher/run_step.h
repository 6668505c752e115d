// The step of the run the entry is in; the console runner names it in the
// diagnostic dump after a failure.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

void set_run_step(std::string_view step);
const std::string& run_step();

}  // namespace launcher
