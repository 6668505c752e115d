// The registry of the program's readers of unit answers, as a probe judges a
// capture with them: which reader reads which command's answer, and whether
// a captured answer reads right.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/common.h"
#include "installer/inspect/capture.h"

namespace installer {

// An answer none of the program's readers understands.
struct UnreadAnswer {
    std::string command;  // the words, joined by blanks
    std::string reader;   // the reader that was given it, or "no reader" for an unknown command
    std::string why;
};

// The name of the reader the answer to these words (as run_adb_command takes
// them) is checked by; empty when no reader takes them.
std::string reader_for_command(const std::vector<std::string>& words);

// Every command of the capture given to the reader the program gives it; the
// answers a reader did not recognise, and the commands no reader takes. A
// shell session fed a script is left to the session capability: a shell that
// cannot frame is a unit the program works with, one command per adb run.
std::vector<UnreadAnswer> unread_answers(const UnitCapture& capture);

// Why the captured answer to `words` (null: not asked) cannot be used, as a
// capability row's reason: not asked, no answer, or not what its reader
// reads; empty when it reads right.
std::string unread_reason(const UnitCapture& capture, const CapturedCommand* command,
                          const std::vector<std::string>& words);

// The unit answered (in time, and adb reached it); null: not asked.
bool answer_usable(const CapturedCommand* command);

// The refusals of a unit that does not have an app-op or a command of that name.
bool is_unknown_appop_answer(const CommandResult& result);
bool is_unknown_command_answer(const CommandResult& result);

// A providers report with the table the provider reader reads.
bool has_provider_tables(std::string_view dump);

// Whether the capture shows the package installed ("pm path" answered
// "package:", else the package list names it).
bool capture_shows_installed(const UnitCapture& capture, const std::string& package);

}  // namespace installer
