#include "platform/win32/command_line_win32.h"

namespace platform::win32 {

void append_quoted_argument(std::wstring& command_line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        command_line += argument;
        return;
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are escaped, and so is the quote.
            command_line.append(backslashes * 2 + 1, L'\\');
        } else {
            // Backslashes elsewhere stand for themselves.
            command_line.append(backslashes, L'\\');
        }
        backslashes = 0;
        command_line += c;
    }
    // Backslashes before the closing quote are escaped.
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
}

std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring command_line = L"\"" + program + L"\"";
    for (const auto& argument : arguments) {
        command_line += L' ';
        append_quoted_argument(command_line, argument);
    }
    return command_line;
}

}  // namespace platform::win32
