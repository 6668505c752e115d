#include "tests/platform/probe_child_posix.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>


extern char** environ;

namespace platform_tests {

namespace {

// The child's end once it has one; none while it still runs.
bool try_reap(pid_t pid, int& status) {
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) continue;
        return ended == pid;
    }
}

}  // namespace

ProbeChild::ProbeChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PROCESS_PROBE));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, PROCESS_PROBE, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

ProbeChild::~ProbeChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ProbeChild::send(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

ChildEnd ProbeChild::finish() {
    ChildEnd end;
    if (pid_ <= 0) return end;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!try_reap(pid_, status)) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace platform_tests
