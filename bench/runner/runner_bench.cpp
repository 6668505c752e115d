// One run of a trivial child through the process runner (pipes, poll loop,
// UTF-8 decoding) beside the same child started by a bare posix_spawn + waitpid.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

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

bool bare_spawn_and_wait() {
    char* argv[] = {const_cast<char*>(TRIVIAL_CHILD), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, TRIVIAL_CHILD, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
    return true;
}

void BM_BarePosixSpawn(benchmark::State& state) {
    for (auto _ : state) {
        if (!bare_spawn_and_wait()) {
            state.SkipWithError("spawn failed");
            break;
        }
    }
}

// Both ways in turn within one loop, so that a machine whose load changes
// during the run weighs on both alike; the counters give the mean wall time of
// each way and the runner's overhead in percent.
void BM_RunnerVersusBareInTurn(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const platform::ProcessSpec spec{TRIVIAL_CHILD, {}, std::nullopt, std::nullopt};
    Clock::duration bare{};
    Clock::duration runner{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!bare_spawn_and_wait()) {
            state.SkipWithError("spawn failed");
            break;
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(platform::run_process(spec));
        const auto t2 = Clock::now();
        bare += t1 - t0;
        runner += t2 - t1;
    }
    const auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    const double runs = static_cast<double>(state.iterations());
    state.counters["bare_us"] = micros(bare) / runs;
    state.counters["runner_us"] = micros(runner) / runs;
    state.counters["overhead_pct"] = 100.0 * (micros(runner) - micros(bare)) / micros(bare);
}

// The child's own start-up dominates; wall time is what the technician waits.
// On a busy machine run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N and compare the medians.
BENCHMARK(BM_BarePosixSpawn)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RunProcess)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RunnerVersusBareInTurn)->UseRealTime()->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
