// The process entry lives in the platform layer (main on POSIX, wmain on
// Windows); it turns the command line into UTF-8 words and calls program_main,
// which the program defines.
#pragma once

#include <string>
#include <vector>

// args[0] is the program name as given; the rest are the arguments (UTF-8).
int program_main(const std::vector<std::string>& args);
