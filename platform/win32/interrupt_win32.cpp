#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/common/interrupt_wait.h"
#include "platform/win32/interrupt_win32.h"

namespace platform {

namespace {

std::atomic<bool> interrupt_flag{false};

// Runs on a thread of its own that the system starts for each console event.
BOOL WINAPI on_console_control(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        win32::raise_interrupt();
        return TRUE;
    }
    return FALSE;  // closing the window, logging off, shutting down: the default ending
}

}  // namespace

namespace win32 {

HANDLE interrupt_event() noexcept {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void raise_interrupt() noexcept {
    interrupt_flag.store(true);
    ::SetEvent(interrupt_event());
}

void forget_stale_interrupt_event() noexcept {
    if (!interrupt_flag.load()) ::ResetEvent(interrupt_event());
}

}  // namespace win32

void install_interrupt_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        win32::interrupt_event();
        ::SetConsoleCtrlHandler(on_console_control, TRUE);
    });
}

bool interrupt_requested() noexcept { return interrupt_flag.load(); }

void clear_interrupt() noexcept {
    interrupt_flag.store(false);
    ::ResetEvent(win32::interrupt_event());
}

void wait_for_interrupt_signal(std::chrono::milliseconds timeout) {
    const DWORD wait_ms = static_cast<DWORD>(std::min<long long>(timeout.count(), 0x7FFFFFFF));
    if (::WaitForSingleObject(win32::interrupt_event(), wait_ms) == WAIT_OBJECT_0) {
        win32::forget_stale_interrupt_event();
    }
}

}  // namespace platform
