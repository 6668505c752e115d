// One interrupt mechanism for the whole program: the signal (POSIX) or console
// control handler (Windows) only sets a flag; every place that blocks (a child
// process wait, a console read, a fixed pause) checks it and throws Interrupted.
// Every way the program can be told to end takes this path: Ctrl+C, SIGTERM
// and SIGHUP on POSIX; Ctrl+C, Ctrl+Break, closing the console window, logoff
// and shutdown on Windows. The console runner turns Interrupted into the exit
// code of the ending (130 for Ctrl+C) and EndOfInput into 130; a yes/no
// question turns Ctrl+C and the end of input into "no" and passes every other
// ending on.
#pragma once

#include <chrono>
#include <exception>
#include <string_view>

namespace platform {

// Which ending raised the interrupt.
enum class EndingKind {
    interrupt,       // Ctrl+C (SIGINT), Ctrl+Break
    terminate,       // SIGTERM
    hang_up,         // SIGHUP: the terminal went away
    console_closed,  // Windows: the console window was closed
    logoff,          // Windows: the user logs off
    shutdown,        // Windows: the system shuts down
};

struct Interrupted : std::exception {
    const char* what() const noexcept override { return "interrupted"; }
};

// End of standard input while the program was reading a console line.
struct EndOfInput : std::exception {
    const char* what() const noexcept override { return "end of input"; }
};

// Installs the handler; safe to call more than once.
void install_interrupt_handler();

// True once an interrupt arrived and nobody has cleared it yet.
bool interrupt_requested() noexcept;

// Forgets a pending interrupt (a yes/no question that answered "no" to a Ctrl+C).
void clear_interrupt() noexcept;

// Throws Interrupted when an interrupt is pending (and clears nothing).
void throw_if_interrupted();

// Sleeps for the given time; throws Interrupted as soon as one arrives.
void sleep_interruptible(std::chrono::milliseconds duration);

// The ending that raised the interrupt. Kept for the rest of the process
// (clear_interrupt forgets the flag, not this): the first ending other than
// Ctrl+C stays, a Ctrl+C is told only while no other ending arrived. Ctrl+C
// (`interrupt`) when no ending arrived at all.
EndingKind interrupt_kind() noexcept;

// The exit code that tells an ending: 130 for Ctrl+C, 143 for SIGTERM, 129
// for SIGHUP (128 and the signal's number, as shells report it); a closed
// console window is a hang-up (129), logoff and shutdown a termination (143).
int ending_exit_code(EndingKind kind) noexcept;

// A short English name of the ending for records: "interrupt", "terminate",
// "hang-up", "console closed", "logoff", "shutdown".
std::string_view ending_name(EndingKind kind) noexcept;

// The program has written the last of what it writes on its way out. On
// Windows the system ends the process as soon as the handler of a closed
// console, a logoff or a shutdown returns: that handler waits (a few seconds
// at most) for this call. Nothing on POSIX, where the program ends itself.
void ending_finished() noexcept;

}  // namespace platform
