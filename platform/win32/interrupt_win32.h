// Win32 side of the interrupt: the console control handler sets the flag and
// signals a manual-reset event, so that every wait can include it.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

#include "platform/interrupt.h"

namespace platform::win32 {

// The event that is signalled while an interrupt is pending (created on first use).
HANDLE interrupt_event() noexcept;

// What the console control handler does for Ctrl+C and Ctrl+Break: sets the
// flag, then signals the event.
void raise_interrupt() noexcept;

// The same for any ending: notes which one it was, sets the flag, signals the event.
void raise_ending(EndingKind kind) noexcept;

// After a wait woke on the event: resets it when no interrupt is pending (an
// interrupt cleared while its event was being signalled), so that later waits
// do not wake at once again. Callers check the flag before each wait.
void forget_stale_interrupt_event() noexcept;

// The ending a console control event stands for; none for an event the
// program leaves to the system's default handling.
std::optional<EndingKind> ending_of_console_event(DWORD event) noexcept;

// Whether the system ends the process as soon as the handler of this ending
// returns (a closed console, logoff, shutdown), so that the handler must hold
// it until the program has finished writing.
bool ending_ends_process_on_return(EndingKind kind) noexcept;

// The console control handler's work: raises the event's ending and, for one
// that ends the process on return, waits until the program calls
// ending_finished() or `budget` passes, then lets the program's own exit come
// first for `exit_grace`. True when the event was handled.
bool answer_console_event(DWORD event, std::chrono::milliseconds budget, std::chrono::milliseconds exit_grace) noexcept;

}  // namespace platform::win32
