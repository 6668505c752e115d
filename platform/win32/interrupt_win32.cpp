#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/common/ending_record.h"
#include "platform/common/interrupt_wait.h"
#include "platform/interrupt.h"
#include "platform/win32/interrupt_win32.h"

namespace platform {

namespace {

std::atomic<bool> interrupt_flag{false};

// The system gives a console program about five seconds after a closed
// window, a logoff or a shutdown before it ends it: the program gets four to
// finish its report and half a second more to leave with its own exit code.
constexpr std::chrono::milliseconds ENDING_WAIT_BUDGET{4000};
constexpr std::chrono::milliseconds ENDING_EXIT_GRACE{500};

// Signalled once the program has written the last of what it writes.
HANDLE ending_finished_event() noexcept {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

DWORD wait_milliseconds(std::chrono::milliseconds duration) {
    return static_cast<DWORD>(std::clamp<long long>(duration.count(), 0, 0x7FFFFFFF));
}

// Runs on a thread of its own that the system starts for each console event.
BOOL WINAPI on_console_control(DWORD event) {
    return win32::answer_console_event(event, ENDING_WAIT_BUDGET, ENDING_EXIT_GRACE) ? TRUE : FALSE;
}

}  // namespace

namespace win32 {

HANDLE interrupt_event() noexcept {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void raise_ending(EndingKind kind) noexcept {
    record_ending(kind);
    interrupt_flag.store(true);
    ::SetEvent(interrupt_event());
}

void raise_interrupt() noexcept { raise_ending(EndingKind::interrupt); }

void forget_stale_interrupt_event() noexcept {
    if (!interrupt_flag.load()) ::ResetEvent(interrupt_event());
}

std::optional<EndingKind> ending_of_console_event(DWORD event) noexcept {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return EndingKind::interrupt;
        case CTRL_CLOSE_EVENT:
            return EndingKind::console_closed;
        case CTRL_LOGOFF_EVENT:
            return EndingKind::logoff;
        case CTRL_SHUTDOWN_EVENT:
            return EndingKind::shutdown;
        default:
            return std::nullopt;
    }
}

bool ending_ends_process_on_return(EndingKind kind) noexcept {
    return kind == EndingKind::console_closed || kind == EndingKind::logoff || kind == EndingKind::shutdown;
}

bool answer_console_event(DWORD event, std::chrono::milliseconds budget, std::chrono::milliseconds exit_grace) noexcept {
    const std::optional<EndingKind> kind = ending_of_console_event(event);
    if (!kind) return false;
    // Created before the ending is raised, so that the program's call finds it.
    const HANDLE finished = ending_finished_event();
    raise_ending(*kind);
    if (!ending_ends_process_on_return(*kind)) return true;
    if (finished != nullptr && ::WaitForSingleObject(finished, wait_milliseconds(budget)) == WAIT_OBJECT_0) {
        ::Sleep(wait_milliseconds(exit_grace));
    }
    return true;
}

}  // namespace win32

void install_interrupt_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        win32::interrupt_event();
        ending_finished_event();
        ::SetConsoleCtrlHandler(on_console_control, TRUE);
    });
}

bool interrupt_requested() noexcept { return interrupt_flag.load(); }

void clear_interrupt() noexcept {
    interrupt_flag.store(false);
    ::ResetEvent(win32::interrupt_event());
}

void ending_finished() noexcept {
    const HANDLE finished = ending_finished_event();
    if (finished != nullptr) ::SetEvent(finished);
}

void wait_for_interrupt_signal(std::chrono::milliseconds timeout) {
    if (::WaitForSingleObject(win32::interrupt_event(), wait_milliseconds(timeout)) == WAIT_OBJECT_0) {
        win32::forget_stale_interrupt_event();
    }
}

}  // namespace platform
