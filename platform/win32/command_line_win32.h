// The Windows command line of a child: the program and each argument quoted so
// that the C runtime's parser (and CommandLineToArgvW) gives back exactly the
// words passed: blanks, double quotes, runs of backslashes, a trailing
// backslash, an empty word.
#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

// Appends one argument, quoted when it needs to be.
void append_quoted_argument(std::wstring& command_line, const std::wstring& argument);

// The program name (taken up to the closing quote, without backslash escapes,
// by the parser) followed by the arguments.
std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace platform::win32
