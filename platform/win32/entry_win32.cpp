#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/win32/wide_text.h"

// The wide entry (linked with -municode): arguments arrive as UTF-16 whatever
// the system's ANSI code page, and the program sees them as UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(platform::win32::narrow(argv[i]));
    return program_main(args);
}
