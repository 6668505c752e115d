// A deployment (menu entry 1's workflow) on 1 and on 4 fresh simulated units at
// once, with the latency of a unit over USB on (40 ms a connection, 15 ms a
// command): wall time, the program's own CPU time, and the ratio of the four
// units' wall time to one unit's. The units work in threads of their own and
// mostly wait for adb, so four must take about as long as one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/bench_unit.h"
#include "installer/common.h"
#include "installer/device/unit_choice.h"
#include "installer/workflows/deploy.h"
#include "installer/actions/several_units.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_run.h"
#include "tests/support/suite_apks.h"

namespace {

namespace fs = std::filesystem;

// The kit's suite APKs and log folder, once per process.
const fs::path& kit_root() {
    static const fs::path root = [] {
        const fs::path folder = fs::temp_directory_path() / ("pellaro-units-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "deploy");
        pellaro_test::build_apk(pellaro_test::corvane_main_spec(), folder / "Pellaro" / "app" / "app-release.apk");
        pellaro_test::build_apk(pellaro_test::corvane_link_spec(), folder / "Pellaro" / "link" / "link-release.apk");
        return folder;
    }();
    return root;
}

double one_unit_wall = 0;

void deploy_on_units(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    installer::InstallerConfig config;
    config.SCRIPT_DIR = kit_root() / "deploy";
    config.APK_DIR = kit_root();
    config.OTHER_APKS_PATH = config.SCRIPT_DIR / "other_apks";
    config.AAPT_EXE = PELLARO_BENCH_AAPT;
    config.AAPT_NAME = "aapt";

    double wall = 0;
    double own_cpu = 0;
    int succeeded = 0;
    for (auto _ : state) {
        // Manual time: only the deployment itself is timed.
        const nlohmann::json profile = {{"extends", "stock"},
                                        {"traits", {{"latency", {{"connection_ms", 40}, {"command_ms", 15}}}}}};
        const auto units =
            unit_run::start_units_on_one_server(std::vector<nlohmann::json>(static_cast<std::size_t>(count), profile));
        config.ADB_EXE = units.back()->adb_path;
        installer::UnitSession base = installer::make_session(config);
        base.standing_answer = false;
        std::vector<installer::AttachedDevice> chosen;
        for (const auto& unit : units) chosen.push_back({unit->serial, "device", ""});

        rusage before{};
        rusage after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        std::vector<installer::UnitOutcome> outcomes;
        bench_support::without_stdout(
            [&] { outcomes = installer::run_on_units(base, chosen, {"deploy", installer::install_pellaro}); });
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::getrusage(RUSAGE_SELF, &after);
        own_cpu = bench_support::cpu_seconds(after) - bench_support::cpu_seconds(before);
        state.SetIterationTime(wall);
        succeeded = 0;
        for (const auto& outcome : outcomes) succeeded += outcome.result == installer::RunResult::success;
    }
    if (count == 1) one_unit_wall = wall;
    state.counters["units"] = count;
    state.counters["succeeded"] = succeeded;
    state.counters["own_cpu_s"] = own_cpu;
    state.counters["own_cpu_pct_of_wall"] = 100 * own_cpu / wall;
    if (one_unit_wall > 0) state.counters["wall_vs_one_unit"] = wall / one_unit_wall;
}

BENCHMARK(deploy_on_units)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
