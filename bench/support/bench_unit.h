// What the benchmarks against the simulated unit share: a unit with many user
// apps, the process's own CPU time, and a run with standard output silenced.
#pragma once

#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

namespace bench_support {

// The stock unit without its three user apps, plus `count` user apps with a
// mix of runtime, normal and Wi-Fi permissions (every fourth with an
// accessibility service, every fifth a notification listener); with
// `suite_installed` the first two are the suite's apps. The latency model
// (40 ms a connection, 15 ms a command) on or off.
nlohmann::json unit_with_user_apps(int count, bool suite_installed = true, bool latency = false);

// User plus system CPU time of the usage record, in seconds.
double cpu_seconds(const rusage& usage);

// User plus system CPU time of another running process (all its threads, not
// its children), in seconds, from /proc/PID/stat; -1 when it cannot be read.
double process_cpu_seconds(pid_t pid);

// The benchmark program's main: takes its own option "OPTION=N" out of the
// arguments (`value` becomes N, at least 1), then runs the benchmarks the
// other arguments name; 1 when one of them is not known.
int run_benchmarks(int argc, char** argv, std::string_view option, int& value);

// Runs the body with standard output sent to the null device.
template <typename Body>
void without_stdout(Body body) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::close(null_fd);
    body();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
}

struct Measured {
    double wall = 0;     // seconds
    double own_cpu = 0;  // seconds of this process's CPU time
};

// Runs the body once per iteration of the benchmark, with standard output
// silenced, and reports its wall time as the iteration's time; the figures of
// the last iteration.
template <typename Body>
Measured measure_iterations(benchmark::State& state, Body body) {
    Measured measured;
    for (auto _ : state) {
        rusage before{};
        rusage after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        without_stdout(body);
        measured.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::getrusage(RUSAGE_SELF, &after);
        measured.own_cpu = cpu_seconds(after) - cpu_seconds(before);
        state.SetIterationTime(measured.wall);
    }
    return measured;
}

}  // namespace bench_support
