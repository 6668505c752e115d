// Child processes: start a program with an argument list (never through a shell),
// feed optional standard input, collect standard output and standard error
// separately, and stop the child when an optional time limit passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

struct ProcessSpec {
    std::string program;                 // path of the executable (UTF-8)
    std::vector<std::string> args;       // words after the program (UTF-8)
    std::optional<std::string> input;    // bytes for standard input; none = the null device
    std::optional<std::chrono::milliseconds> timeout;  // none = wait without limit
};

struct ProcessOutcome {
    int exit_status = -1;   // the child's exit code; 128 + signal when a signal ended it
    bool timed_out = false; // the limit passed and the child was killed
    std::string out;        // standard output, UTF-8 with undecodable bytes as U+FFFD
    std::string err;        // standard error, the same
};

// The child could not be started, or its pipes could not be read.
struct ProcessError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the child to its end (or to the time limit). Throws ProcessError when it
// cannot be started or read, and platform::Interrupted when the technician
// interrupts the wait (the child is killed first).
ProcessOutcome run_process(const ProcessSpec& spec);

// This process's id, as the system's tools show it.
std::int64_t current_process_id() noexcept;

}  // namespace platform
