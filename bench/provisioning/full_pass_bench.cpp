// The full provisioning pass (menu entry 3) on a simulated unit with 10, 40 and
// 160 user apps: adb calls made, wall time, wall time per call, and the
// program's own share of the work (its CPU time, not that of adb or the unit,
// and its peak memory), with the transcript written as in a menu action. The program only waits for adb, so its own CPU time
// must stay a small fraction of the wall time and grow with the call count.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/bench_unit.h"
#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/transcript.h"
#include "installer/provisioning/full_pass.h"
#include "tests/support/sim_fixture.h"

namespace {

void full_pass(benchmark::State& state) {
    const int apps = static_cast<int>(state.range(0));
    pellaro_test::SimOptions options;
    options.profile_json = bench_support::unit_with_user_apps(apps).dump();
    const auto unit = std::make_unique<pellaro_test::SimUnit>(options);
    installer::UnitSession session = installer::make_session(installer::InstallerConfig{});
    session.adb = unit->adb_path;
    // The transcript is on, as in every menu action: the console copy and one
    // record per adb run are kept while the pass runs and written to a file
    // at its end.
    installer::Transcript transcript;
    session.transcript = &transcript;
    const installer::ConsoleTeeScope tee(&transcript);

    const auto [wall, own_cpu] = bench_support::measure_iterations(state, [&] {
        installer::ActionRecord record;
        installer::grant_permissions_all(session, record);
        transcript.open_file({unit->work_dir / "bench-transcript.log"});
        transcript.close();
    });

    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    // Each shell command of the pass runs exactly one applet on the unit.
    const double calls = double(pellaro_test::read_journal(*unit).size());
    state.counters["adb_calls"] = calls;
    state.counters["calls_per_app"] = calls / apps;
    state.counters["ms_per_call"] = 1000 * wall / calls;
    state.counters["own_cpu_s"] = own_cpu;
    state.counters["own_cpu_pct_of_wall"] = 100 * own_cpu / wall;
    state.counters["own_cpu_us_per_call"] = 1e6 * own_cpu / calls;
    state.counters["peak_rss_mb"] = double(self.ru_maxrss) / 1024;
}

BENCHMARK(full_pass)->Arg(10)->Arg(40)->Arg(160)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
