#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/posix/interrupt_posix.h"
#include "platform/process.h"
#include "platform/utf8.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long output is still collected after the child has ended. A child that
// daemonizes (adb starting its server) can leave a grandchild holding our pipes
// open for as long as it lives; waiting for end of file would hang the program.
constexpr std::chrono::milliseconds EXITED_CHILD_DRAIN_GRACE{250};

// Without a process descriptor the child is polled with a growing interval.
constexpr int MAX_CHILD_POLL_MS = 50;

std::string errno_text(int error) { return std::string(::strerror(error)); }

struct Fd {
    int value = -1;
    Fd() = default;
    explicit Fd(int fd) : value(fd) {}
    Fd(Fd&& other) noexcept : value(other.value) { other.value = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (value >= 0) ::close(value);
        value = -1;
    }
    bool open() const { return value >= 0; }
};

// Our pipe ends must never be 0, 1 or 2: the child's dup2 onto its standard
// descriptors would then keep close-on-exec set on them.
void move_above_standard_fds(Fd& fd) {
    if (fd.value > 2) return;
    const int moved = ::fcntl(fd.value, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) throw ProcessError("cannot prepare a pipe: " + errno_text(errno));
    fd.reset();
    fd.value = moved;
}

void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError("cannot create a pipe: " + errno_text(errno));
    read_end.value = fds[0];
    write_end.value = fds[1];
    move_above_standard_fds(read_end);
    move_above_standard_fds(write_end);
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int open_process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

int decode_wait_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return decode_wait_status(status);
}

// Spawned child with the parent's ends of its pipes.
struct Child {
    pid_t pid = -1;
    Fd process_fd;
    Fd input;
    Fd output;
    Fd error;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

Child spawn_child(const ProcessSpec& spec) {
    Child child;
    Fd child_input;
    Fd child_output;
    Fd child_error;
    if (spec.input) {
        make_pipe(child_input, child.input);
    } else {
        child_input.value = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (!child_input.open()) throw ProcessError("cannot open /dev/null: " + errno_text(errno));
        move_above_standard_fds(child_input);
    }
    make_pipe(child.output, child_output);
    make_pipe(child.error, child_error);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, child_input.value, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, child_output.value, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, child_error.value, 2);
    // The child starts with default interrupt, termination and broken-pipe
    // handling and no blocked signals, whatever this process has set for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigmask(&setup.attributes, &no_mask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve(spec.args.size() + 2);
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const int error = ::posix_spawnp(&child.pid, spec.program.c_str(), &setup.actions, &setup.attributes,
                                     argv.data(), environ);
    if (error != 0) throw ProcessError("cannot start " + spec.program + ": " + errno_text(error));

    child.process_fd.value = open_process_descriptor(child.pid);
    if (child.input.open()) set_nonblocking(child.input.value);
    set_nonblocking(child.output.value);
    set_nonblocking(child.error.value);
    return child;
}

// Reads what is available; closes the descriptor at end of file or on error.
void drain(Fd& fd, std::string& sink) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.value, buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        fd.reset();
        return;
    }
}

// Writes what the pipe takes; closes it when everything is written or the
// child stopped reading.
void feed(Fd& fd, const std::string& input, std::size_t& written) {
    while (written < input.size()) {
        const ssize_t put = ::write(fd.value, input.data() + written, input.size() - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        break;
    }
    fd.reset();
}

int milliseconds_until(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30));
}

}  // namespace

ProcessOutcome run_process(const ProcessSpec& spec) {
    throw_if_interrupted();
    posix::ignore_broken_pipes();
    Child child = spawn_child(spec);

    ProcessOutcome outcome;
    std::string raw_out;
    std::string raw_err;
    std::size_t input_written = 0;
    bool exited = false;
    int backoff_ms = 1;
    const bool has_deadline = spec.timeout.has_value();
    const Clock::time_point deadline = Clock::now() + spec.timeout.value_or(std::chrono::milliseconds(0));
    Clock::time_point drain_until{};

    auto kill_and_reap = [&] {
        if (exited) return;
        ::kill(child.pid, SIGKILL);
        outcome.exit_status = wait_for_exit(child.pid);
        exited = true;
    };
    auto note_exit = [&](int status) {
        outcome.exit_status = status;
        exited = true;
        drain_until = Clock::now() + EXITED_CHILD_DRAIN_GRACE;
    };

    try {
        for (;;) {
            const bool streams_open = child.output.open() || child.error.open();
            if (exited && (!streams_open || Clock::now() >= drain_until)) break;
            if (!exited && !streams_open && !has_deadline) {
                // The child has closed its output and is ending: wait for it in
                // one step. An interrupt ends the wait with EINTR.
                int status = 0;
                if (::waitpid(child.pid, &status, 0) == child.pid) {
                    note_exit(decode_wait_status(status));
                    continue;
                }
                if (errno != EINTR) throw ProcessError("cannot wait for " + spec.program + ": " + errno_text(errno));
                throw_if_interrupted();
                continue;
            }

            std::vector<pollfd> fds;
            const auto watch = [&fds](int fd, short events) {
                fds.push_back(pollfd{fd, events, 0});
                return fds.size() - 1;
            };
            const std::size_t out_at = watch(child.output.value, POLLIN);
            const std::size_t err_at = watch(child.error.value, POLLIN);
            const std::size_t in_at = watch(exited ? -1 : child.input.value, POLLOUT);
            const std::size_t wake_at = watch(posix::interrupt_wake_fd(), POLLIN);
            const std::size_t pid_at = watch(exited ? -1 : child.process_fd.value, POLLIN);

            int wait_ms = -1;
            const auto limit_wait = [&wait_ms](int ms) { wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms); };
            if (exited) limit_wait(milliseconds_until(drain_until));
            if (!exited && has_deadline) limit_wait(milliseconds_until(deadline));
            if (!exited && !child.process_fd.open() && !streams_open) {
                limit_wait(backoff_ms);
                backoff_ms = std::min(backoff_ms * 2, MAX_CHILD_POLL_MS);
            }
            if (!exited && !child.process_fd.open() && streams_open) limit_wait(MAX_CHILD_POLL_MS);

            if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) {
                throw ProcessError("cannot wait for " + spec.program + ": " + errno_text(errno));
            }
            if (interrupt_requested() || (fds[wake_at].revents & POLLIN)) {
                kill_and_reap();
                throw Interrupted{};
            }
            if (fds[in_at].revents != 0) feed(child.input, *spec.input, input_written);
            if (fds[out_at].revents != 0) drain(child.output, raw_out);
            if (fds[err_at].revents != 0) drain(child.error, raw_err);

            if (!exited && (fds[pid_at].revents != 0 || !child.process_fd.open())) {
                int status = 0;
                const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
                if (done == child.pid) note_exit(decode_wait_status(status));
            }
            if (!exited && has_deadline && Clock::now() >= deadline) {
                ::kill(child.pid, SIGKILL);
                note_exit(wait_for_exit(child.pid));
                outcome.timed_out = true;
            }
        }
    } catch (...) {
        kill_and_reap();
        throw;
    }

    outcome.out = decode_utf8_lossy(raw_out);
    outcome.err = decode_utf8_lossy(raw_err);
    return outcome;
}

std::int64_t current_process_id() noexcept { return static_cast<std::int64_t>(::getpid()); }

}  // namespace platform
