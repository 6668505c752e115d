#include "installer/console_io.h"

#include <string>

#include "installer/text.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace installer {

namespace {

thread_local ConsoleTee* current_tee = nullptr;
thread_local bool on_stderr = false;
thread_local bool console_off = false;

void show(std::string_view text) {
    if (console_off) {
        // the copy below is all
    } else if (on_stderr) {
        platform::write_stderr(text);
    } else {
        platform::write_stdout(text);
    }
    if (current_tee) current_tee->console_text(text);
}

}  // namespace

ConsoleTeeScope::ConsoleTeeScope(ConsoleTee* tee) : previous_(current_tee) { current_tee = tee; }

ConsoleTeeScope::~ConsoleTeeScope() { current_tee = previous_; }

ConsoleOnStderrScope::ConsoleOnStderrScope() : previous_(on_stderr) { on_stderr = true; }

ConsoleOnStderrScope::~ConsoleOnStderrScope() { on_stderr = previous_; }

ConsoleOffScope::ConsoleOffScope() : previous_(console_off) { console_off = true; }

ConsoleOffScope::~ConsoleOffScope() { console_off = previous_; }

bool console_is_stderr() { return on_stderr && !console_off; }

void print_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    show(line);
}

std::string prompt_line(std::string_view prompt) {
    show(prompt);
    if (console_off) {
        if (current_tee) current_tee->console_text("\n");
        throw platform::EndOfInput();
    }
    std::string answer = platform::read_console_line();
    if (current_tee) current_tee->console_text(answer + "\n");
    return answer;
}

bool prompt_yes_no(std::string_view message) {
    try {
        const std::string answer = text::ascii_lower(text::trim(prompt_line(message)));
        return answer == "y" || answer == "yes";
    } catch (const platform::Interrupted&) {
        // Only Ctrl+C is an answer; another ending (SIGTERM, a closed
        // terminal or console window) tells the program to go.
        if (platform::interrupt_kind() != platform::EndingKind::interrupt) throw;
        platform::clear_interrupt();
    } catch (const platform::EndOfInput&) {
    }
    print_line("");  // the prompt left the cursor on its line
    return false;
}

}  // namespace installer
