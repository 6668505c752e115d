// Console lines of the installer: every message is one line on standard output.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace installer {

// Receives a copy of everything the installer shows on the console and every
// line the technician types, while a ConsoleTeeScope of its thread holds it.
class ConsoleTee {
public:
    virtual ~ConsoleTee() = default;
    virtual void console_text(std::string_view text) = 0;
};

// Sends this thread's console text also to `tee` (none: to no copy) while it
// lives; the copy it replaced comes back afterwards. Each unit's session runs
// in one thread, so each thread keeps its own copy target.
class ConsoleTeeScope {
public:
    explicit ConsoleTeeScope(ConsoleTee* tee);
    ~ConsoleTeeScope();
    ConsoleTeeScope(const ConsoleTeeScope&) = delete;
    ConsoleTeeScope& operator=(const ConsoleTeeScope&) = delete;

private:
    ConsoleTee* previous_;
};

// Sends this thread's console text (messages and prompts) to standard error
// while it lives: for runs whose standard output is machine-readable.
class ConsoleOnStderrScope {
public:
    ConsoleOnStderrScope();
    ~ConsoleOnStderrScope();
    ConsoleOnStderrScope(const ConsoleOnStderrScope&) = delete;
    ConsoleOnStderrScope& operator=(const ConsoleOnStderrScope&) = delete;

private:
    bool previous_;
};

// Keeps this thread's console text off the console while it lives: only the
// thread's copy (its transcript) gets it. A unit run beside other units shows
// progress lines instead; a prompt there ends as the end of input, since the
// technician's answers belong to no single unit.
class ConsoleOffScope {
public:
    ConsoleOffScope();
    ~ConsoleOffScope();
    ConsoleOffScope(const ConsoleOffScope&) = delete;
    ConsoleOffScope& operator=(const ConsoleOffScope&) = delete;

private:
    bool previous_;
};

// Where this thread's progress line (progress_line.h) can be shown: in place
// at a terminal, as plain lines in a file or a pipe, or nowhere (the console
// is off or on standard error).
enum class ProgressShow {
    none,
    in_place,
    plain,
};
ProgressShow progress_show_here();

// Shows a progress line as `show` says, on standard output only (no copy):
// in place over the one before, or as a line of its own. Nothing while a
// prompt waits for the technician.
void show_progress_text(ProgressShow show, std::string_view text);

// Wipes a progress line shown in place; nothing when none is.
void wipe_progress_text();

// When standard output last got text (a line, a prompt or a progress line).
std::chrono::steady_clock::time_point last_console_text();

// Writes the text and a line break to standard output.
void print_line(std::string_view text);

// Whether this thread's console text goes to standard error now (and is shown).
bool console_is_stderr();

// Shows the prompt (no line break) and reads one line through the console
// runner's line reader; throws platform::EndOfInput / platform::Interrupted.
std::string prompt_line(std::string_view prompt);

// A yes/no question: true for "y" or "yes" (trimmed, any letter case); an
// empty or other answer, the end of input or an interrupt give false (the
// interrupt is forgotten, the program goes on).
bool prompt_yes_no(std::string_view message);

}  // namespace installer
