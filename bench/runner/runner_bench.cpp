// One run of a trivial child through the process runner (pipes, poll loop,
// UTF-8 decoding) beside the same child started by a bare posix_spawn + waitpid.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/process.h"

extern char** environ;

namespace {

constexpr const char* TRIVIAL_CHILD = "/bin/true";

void BM_RunProcess(benchmark::State& state) {
    const platform::ProcessSpec spec{TRIVIAL_CHILD, {}, std::nullopt, std::nullopt};
    for (auto _ : state) {
        const auto outcome = platform::run_process(spec);
        if (outcome.exit_status != 0) state.SkipWithError("child failed");
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_BarePosixSpawn(benchmark::State& state) {
    char* argv[] = {const_cast<char*>(TRIVIAL_CHILD), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, TRIVIAL_CHILD, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("spawn failed");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}

// The child's own start-up dominates; wall time is what the technician waits.
// On a busy machine run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N and compare the medians.
BENCHMARK(BM_BarePosixSpawn)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RunProcess)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
