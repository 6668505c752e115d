// The process probe started as a child that a test signals while it runs:
// killed and reaped when the test ends, whatever the test did.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace platform_tests {

// How a child ended.
struct ChildEnd {
    bool exited = false;  // it returned or called exit
    int code = -1;        // its exit code when it exited
    int signal = 0;       // the signal that ended it otherwise
};

class ProbeChild {
public:
    explicit ProbeChild(const std::vector<std::string>& args);
    ProbeChild(const ProbeChild&) = delete;
    ProbeChild& operator=(const ProbeChild&) = delete;
    ~ProbeChild();

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    void send(int signal) const;
    // Waits for the child's end (a minute at most, then it is killed).
    ChildEnd finish();

private:
    pid_t pid_ = -1;
};

// Waits until `file` exists, for `limit` at most; whether it does.
bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace platform_tests
