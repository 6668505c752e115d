// Console lines of the installer: every message is one line on standard output.
#pragma once

#include <string>
#include <string_view>

namespace installer {

// Writes the text and a line break to standard output.
void print_line(std::string_view text);

// Shows the prompt (no line break) and reads one line through the console
// runner's line reader; throws platform::EndOfInput / platform::Interrupted.
std::string prompt_line(std::string_view prompt);

// A yes/no question: true for "y" or "yes" (trimmed, any letter case); an
// empty or other answer, the end of input or an interrupt give false (the
// interrupt is forgotten, the program goes on).
bool prompt_yes_no(std::string_view message);

}  // namespace installer
