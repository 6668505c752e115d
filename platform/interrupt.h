// One interrupt mechanism for the whole program: the signal (POSIX) or console
// control handler (Windows) only sets a flag; every place that blocks (a child
// process wait, a console read, a fixed pause) checks it and throws Interrupted.
// The console runner turns Interrupted and EndOfInput into exit code 130; a
// yes/no question turns them into "no".
#pragma once

#include <chrono>
#include <exception>

namespace platform {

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

// Forgets a pending interrupt (a yes/no question that answered "no" to one).
void clear_interrupt() noexcept;

// Throws Interrupted when an interrupt is pending (and clears nothing).
void throw_if_interrupted();

// Sleeps for the given time; throws Interrupted as soon as one arrives.
void sleep_interruptible(std::chrono::milliseconds duration);

}  // namespace platform
