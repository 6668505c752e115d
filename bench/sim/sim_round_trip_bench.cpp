// Wall time of one adb call against the simulated unit: the cost every device
// command of the program pays at least once (a private adb server, loopback).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include "tests/support/sim_fixture.h"

namespace {

std::unique_ptr<pellaro_test::SimUnit> unit;

void run_or_fail(benchmark::State& state, const std::vector<std::string>& args,
                 std::optional<std::string> input = std::nullopt) {
    const auto outcome = pellaro_test::run_adb(*unit, args, std::move(input));
    if (outcome.exit_status != 0) state.SkipWithError(("adb failed: " + outcome.err).c_str());
}

// The adb client and server alone (the unit is not asked): the floor under every call.
void devices_round_trip(benchmark::State& state) {
    for (auto _ : state) run_or_fail(state, {"devices"});
}

void shell_round_trip(benchmark::State& state) {
    for (auto _ : state) run_or_fail(state, {"shell", "'true'"});
}

void scripted_shell_round_trip(benchmark::State& state) {
    for (auto _ : state) run_or_fail(state, {"shell"}, std::string("true\nexit\n"));
}

void push_100_kb(benchmark::State& state) {
    const auto local = unit->work_dir / "100k.bin";
    std::ofstream(local, std::ios::binary) << std::string(100 * 1000, 'x');
    for (auto _ : state) run_or_fail(state, {"push", local.string(), "/data/local/tmp/100k.bin"});
}

BENCHMARK(devices_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100)->Repetitions(5);
BENCHMARK(shell_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100)->Repetitions(5);
BENCHMARK(scripted_shell_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(3);
BENCHMARK(push_100_kb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    unit = std::make_unique<pellaro_test::SimUnit>(pellaro_test::SimOptions{std::nullopt, "{}"});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unit.reset();
    return 0;
}
