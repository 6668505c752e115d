// A command of the unit: /bin/sh in its own process group, with its standard
// streams on non-blocking pipes and a pidfd that becomes readable when it ends.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace headunit_sim {

struct ShellProcess {
    pid_t pid = -1;
    int pidfd = -1;
    int stdin_fd = -1;   // write end of the child's standard input
    int stdout_fd = -1;  // read end of its standard output
    int stderr_fd = -1;  // read end of its standard error (-1 when merged into stdout)
};

struct ShellLaunch {
    std::string command;                   // empty: /bin/sh reads its script from stdin
    bool merge_stderr = false;             // raw services carry one byte stream only
    std::vector<std::string> environment;  // NAME=VALUE, the whole environment
    std::filesystem::path working_dir;
};

// Starts the shell. Throws std::system_error when it cannot be started.
ShellProcess start_shell(const ShellLaunch& launch);

// Exit status as adb reports it: the exit code, or 128 + signal.
int exit_status_of(int wait_status);

// Closes the descriptor when it is open and marks it closed (-1).
void close_fd(int& fd);

// Closes the pipes that are still open (and marks them closed); the pidfd stays.
void close_pipes(ShellProcess& process);

}  // namespace headunit_sim
