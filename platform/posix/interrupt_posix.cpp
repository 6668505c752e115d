#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/common/ending_record.h"
#include "platform/common/interrupt_wait.h"
#include "platform/posix/interrupt_posix.h"

namespace platform {

namespace {

std::atomic<bool> interrupt_flag{false};
std::atomic<int> wake_read_fd{-1};
std::atomic<int> wake_write_fd{-1};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// The signals that end a run, each with its ending.
struct EndingSignal {
    int number;
    EndingKind kind;
};
constexpr EndingSignal ENDING_SIGNALS[] = {
    {SIGINT, EndingKind::interrupt},
    {SIGTERM, EndingKind::terminate},
    {SIGHUP, EndingKind::hang_up},
};

// Async-signal-safe: lock-free atomic operations and one non-blocking write.
// The handler stays installed, so a second signal while the program finishes
// only sets the flag again; the other ending signals are blocked while it runs.
extern "C" void on_interrupt_signal(int number) {
    const int saved_errno = errno;
    for (const EndingSignal& ending : ENDING_SIGNALS) {
        if (ending.number == number) record_ending(ending.kind);
    }
    interrupt_flag.store(true);
    const int fd = wake_write_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

void drain_wake_pipe() noexcept {
    const int fd = wake_read_fd.load();
    if (fd < 0) return;
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

namespace posix {

int interrupt_wake_fd() noexcept { return wake_read_fd.load(); }

void ignore_broken_pipes() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

}  // namespace posix

void install_interrupt_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wake_read_fd.store(fds[0]);
            wake_write_fd.store(fds[1]);
        }
        struct sigaction action {};
        action.sa_handler = on_interrupt_signal;
        sigemptyset(&action.sa_mask);
        for (const EndingSignal& ending : ENDING_SIGNALS) sigaddset(&action.sa_mask, ending.number);
        action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR and look at the flag
        for (const EndingSignal& ending : ENDING_SIGNALS) {
            // A program started under nohup keeps ignoring the hang-up, as asked.
            struct sigaction previous {};
            if (ending.number == SIGHUP && ::sigaction(SIGHUP, nullptr, &previous) == 0 &&
                previous.sa_handler == SIG_IGN) {
                continue;
            }
            ::sigaction(ending.number, &action, nullptr);
        }
        posix::ignore_broken_pipes();
    });
}

bool interrupt_requested() noexcept { return interrupt_flag.load(); }

void clear_interrupt() noexcept {
    interrupt_flag.store(false);
    drain_wake_pipe();
}

void ending_finished() noexcept {}

void wait_for_interrupt_signal(std::chrono::milliseconds timeout) {
    pollfd wake{posix::interrupt_wake_fd(), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(std::min<long long>(timeout.count(), INT_MAX)));
}

}  // namespace platform
