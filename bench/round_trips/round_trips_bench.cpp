// Round trips to the unit: the full deployment (menu entry 1) and the full
// provisioning pass (menu entry 3) on a simulated unit with 10 and 40 user
// apps, with the unit's latency model on (40 ms to open each adb connection,
// 15 ms for each command, as over USB) and off, and with independent commands
// sent as one shell session (pipelining) or one adb run per command. Reports
// adb runs, commands the unit ran, wall time and the program's own CPU time
// (its own, not that of adb or the unit). The fixed pauses of the deployment
// (7 s) are part of its wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/bench_unit.h"
#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/transcript.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/workflows/deploy.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/workflow_support.h"

namespace {

// The real runner, counting the adb processes it starts.
class CountingRunner final : public installer::CommandRunner {
public:
    platform::ProcessOutcome run(const platform::ProcessSpec& spec) override {
        if (spec.program.ends_with("adb")) ++adb_runs;
        return installer::process_runner().run(spec);
    }
    int adb_runs = 0;
};

enum class Action { deployment, full_pass };

// Arguments: user apps, latency model (0/1), pipelining (0/1).
void round_trips(benchmark::State& state, Action action) {
    const int apps = static_cast<int>(state.range(0));
    const bool latency = state.range(1) != 0;
    const bool pipelining = state.range(2) != 0;
    pellaro_test::SimOptions options;
    options.profile_json = bench_support::unit_with_user_apps(apps, action == Action::full_pass, latency).dump();
    const auto unit = std::make_unique<pellaro_test::SimUnit>(options);
    const workflows_test::Kit kit = workflows_test::make_kit(*unit);
    installer::UnitSession& session = workflows_test::use_kit_in_process(*unit, kit);
    CountingRunner runner;
    session.runner = &runner;
    session.pipelining = pipelining;
    // The transcript is on, as in every menu action.
    installer::Transcript transcript;
    transcript.open_file({unit->work_dir / "bench-transcript.log"});
    session.transcript = &transcript;
    const installer::ConsoleTeeScope tee(&transcript);

    const auto [wall, own_cpu] = bench_support::measure_iterations(state, [&] {
        installer::ActionRecord record;
        if (action == Action::deployment) {
            installer::install_pellaro(session, record);
        } else {
            installer::grant_permissions_all(session, record);
        }
    });
    session.transcript = nullptr;
    session.runner = &installer::process_runner();
    state.counters["adb_runs"] = runner.adb_runs;
    state.counters["unit_commands"] = double(pellaro_test::read_journal(*unit).size());
    state.counters["own_cpu_s"] = own_cpu;
    state.counters["own_cpu_pct_of_wall"] = 100 * own_cpu / wall;
}

void deployment(benchmark::State& state) { round_trips(state, Action::deployment); }
void full_pass(benchmark::State& state) { round_trips(state, Action::full_pass); }

BENCHMARK(deployment)
    ->ArgNames({"apps", "latency", "pipelining"})
    ->ArgsProduct({{10, 40}, {1, 0}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(full_pass)
    ->ArgNames({"apps", "latency", "pipelining"})
    ->ArgsProduct({{10, 40}, {1, 0}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The Wi-Fi lockdown (about 18 commands per user app, all independent) on a
// slow unit with 60 user apps whose every command takes 200 ms, with the
// program's own limits: every session must end inside its limit. Reports the
// sessions cut ("⏱" lines and transcript notes), the unit's commands and the
// wall time. About four minutes.
void slow_unit_lockdown(benchmark::State& state) {
    nlohmann::json profile = bench_support::unit_with_user_apps(60, false, false);
    profile["traits"]["latency"] = {{"connection_ms", 40}, {"command_ms", state.range(0)}};
    pellaro_test::SimOptions options;
    options.profile_json = profile.dump();
    const auto unit = std::make_unique<pellaro_test::SimUnit>(options);
    const workflows_test::Kit kit = workflows_test::make_kit(*unit);
    installer::UnitSession& session = workflows_test::use_kit_in_process(*unit, kit);
    session.timing = installer::Timing{};  // the program's limits
    CountingRunner runner;
    session.runner = &runner;
    installer::Transcript transcript;
    const auto log = unit->work_dir / "bench-transcript.log";
    transcript.open_file({log});
    session.transcript = &transcript;
    const installer::ConsoleTeeScope tee(&transcript);
    bench_support::measure_iterations(state, [&] { installer::apply_wifi_scan_lockdown(session); });
    session.transcript = nullptr;
    session.runner = &installer::process_runner();
    transcript.close();
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int cuts = 0;
    for (const char* sign : {"⏱ ", "сеанс остановлен по времени", "сеанс прервался"}) {
        for (std::size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + 1)) ++cuts;
    }
    state.counters["sessions_cut"] = cuts;
    state.counters["adb_runs"] = runner.adb_runs;
    state.counters["unit_commands"] = double(pellaro_test::read_journal(*unit).size());
}

BENCHMARK(slow_unit_lockdown)->ArgName("command_ms")->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
