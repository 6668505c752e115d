#include "installer/console_io.h"

#include <string>

#include "platform/console.h"

namespace installer {

void print_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    platform::write_stdout(line);
}

std::string prompt_line(std::string_view prompt) {
    platform::write_stdout(prompt);
    return platform::read_console_line();
}

}  // namespace installer
