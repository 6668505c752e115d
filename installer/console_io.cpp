#include "installer/console_io.h"

#include <atomic>
#include <mutex>
#include <string>

#include "installer/text.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace installer {

namespace {

thread_local ConsoleTee* current_tee = nullptr;
thread_local bool on_stderr = false;
thread_local bool console_off = false;

// The progress line shown in place on standard output, shared by every thread
// that writes there: its width in columns (0: none is shown).
std::mutex in_place_mutex;
std::size_t in_place_width = 0;
std::atomic<int> prompts_waiting{0};
std::atomic<std::chrono::steady_clock::time_point> last_text{std::chrono::steady_clock::now()};

// Called with in_place_mutex held.
void wipe_in_place() {
    if (in_place_width == 0) return;
    platform::write_stdout("\r" + std::string(in_place_width, ' ') + "\r");
    in_place_width = 0;
}

void show(std::string_view text) {
    if (console_off) {
        // the copy below is all
    } else if (on_stderr) {
        platform::write_stderr(text);
    } else {
        const std::lock_guard lock(in_place_mutex);
        wipe_in_place();
        platform::write_stdout(text);
        last_text = std::chrono::steady_clock::now();
    }
    if (current_tee) current_tee->console_text(text);
}

// Holds progress lines back while the technician is asked something.
class PromptWaiting {
public:
    PromptWaiting() { ++prompts_waiting; }
    ~PromptWaiting() { --prompts_waiting; }
    PromptWaiting(const PromptWaiting&) = delete;
    PromptWaiting& operator=(const PromptWaiting&) = delete;
};

}  // namespace

ConsoleTeeScope::ConsoleTeeScope(ConsoleTee* tee) : previous_(current_tee) { current_tee = tee; }

ConsoleTeeScope::~ConsoleTeeScope() { current_tee = previous_; }

ConsoleOnStderrScope::ConsoleOnStderrScope() : previous_(on_stderr) { on_stderr = true; }

ConsoleOnStderrScope::~ConsoleOnStderrScope() { on_stderr = previous_; }

ConsoleOffScope::ConsoleOffScope() : previous_(console_off) { console_off = true; }

ConsoleOffScope::~ConsoleOffScope() { console_off = previous_; }

bool console_is_stderr() { return on_stderr && !console_off; }

ProgressShow progress_show_here() {
    if (console_off || on_stderr) return ProgressShow::none;
    return platform::describe_console_output().terminal ? ProgressShow::in_place : ProgressShow::plain;
}

void show_progress_text(ProgressShow show, std::string_view text) {
    if (show == ProgressShow::none || prompts_waiting > 0) return;
    const std::lock_guard lock(in_place_mutex);
    last_text = std::chrono::steady_clock::now();
    if (show == ProgressShow::plain) {
        wipe_in_place();
        platform::write_stdout(std::string(text) + "\n");
        return;
    }
    // Spaces over what is left of a longer line before.
    const std::size_t width = text::code_points(text);
    const std::size_t tail = in_place_width > width ? in_place_width - width : 0;
    platform::write_stdout("\r" + std::string(text) + std::string(tail, ' ') + std::string(tail, '\b'));
    in_place_width = width + 1;  // the hourglass takes two columns
}

std::chrono::steady_clock::time_point last_console_text() { return last_text; }

void wipe_progress_text() {
    const std::lock_guard lock(in_place_mutex);
    wipe_in_place();
}

void print_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    show(line);
}

std::string prompt_line(std::string_view prompt) {
    const PromptWaiting waiting;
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
