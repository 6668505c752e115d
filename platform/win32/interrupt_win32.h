// Win32 side of the interrupt: the console control handler sets the flag and
// signals a manual-reset event, so that every wait can include it.
#pragma once

#include <windows.h>

namespace platform::win32 {

// The event that is signalled while an interrupt is pending (created on first use).
HANDLE interrupt_event() noexcept;

// What the console control handler does for Ctrl+C and Ctrl+Break: sets the
// flag, then signals the event.
void raise_interrupt() noexcept;

// After a wait woke on the event: resets it when no interrupt is pending (an
// interrupt cleared while its event was being signalled), so that later waits
// do not wake at once again. Callers check the flag before each wait.
void forget_stale_interrupt_event() noexcept;

}  // namespace platform::win32
