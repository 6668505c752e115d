#include "sim/server/shell_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace headunit_sim {

namespace {

[[noreturn]] void throw_errno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Pipes of the child: both ends close-on-exec (posix_spawn's dup2 clears the
// flag on the child's copies), the server's end non-blocking.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe() {
        close_fd(read_end);
        close_fd(write_end);
    }
};

void open_pipe(Pipe& pipe, bool server_reads) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
    pipe.read_end = fds[0];
    pipe.write_end = fds[1];
    const int server_end = server_reads ? fds[0] : fds[1];
    ::fcntl(server_end, F_SETFL, ::fcntl(server_end, F_GETFL) | O_NONBLOCK);
}

int take(int& fd) {
    const int value = fd;
    fd = -1;
    return value;
}

}  // namespace

ShellProcess start_shell(const ShellLaunch& launch) {
    Pipe in, out, err;
    open_pipe(in, false);
    open_pipe(out, true);
    if (!launch.merge_stderr) open_pipe(err, true);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read_end, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, launch.merge_stderr ? out.write_end : err.write_end, 2);
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());

    // A process group of its own, so that a command closed by the host can be
    // killed with everything it started; the server's signal set-up is not inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<std::string> words = {"sh"};
    if (!launch.command.empty()) {
        words.push_back("-c");
        words.push_back(launch.command);
    }
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : launch.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawn_error = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0) throw_errno(spawn_error, "posix_spawn /bin/sh");

    ShellProcess process;
    process.pid = pid;
    process.pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (process.pidfd < 0) {
        const int error = errno;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw_errno(error, "pidfd_open");
    }
    ::fcntl(process.pidfd, F_SETFD, FD_CLOEXEC);
    process.stdin_fd = take(in.write_end);
    process.stdout_fd = take(out.read_end);
    process.stderr_fd = launch.merge_stderr ? -1 : take(err.read_end);
    return process;
}

int exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 255;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void close_pipes(ShellProcess& process) {
    close_fd(process.stdin_fd);
    close_fd(process.stdout_fd);
    close_fd(process.stderr_fd);
}

}  // namespace headunit_sim
