// Station mode (install --deploy --watch) as a technician runs it: the real
// program watches one adb server while simulated units are plugged into it
// (adb connect), with the latency of a unit over USB on (40 ms a connection,
// 15 ms a command) and the deployment's real fixed pauses.
//
// one_unit: one unit alone, from its plug to its result line ("■ ✅ SERIAL").
// three_units: A and B plugged, and C once both have started: from C's plug to
//   "▶ C", and from the first plug to the last of the three result lines,
//   against one_unit's time; and the slowest unit's own time from its plug
//   to its result (what three units at once cost each of them).
// idle_watch: no unit attached; the program's own CPU time and the adb
//   processes it starts (the kit's adb is a script that notes each start and
//   runs the real one). 60 s; --idle_seconds=N for a shorter look.
//
// The program's CPU time is its own (/proc/PID/stat, every thread), not that
// of adb or the units.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/adb_starts.h"
#include "bench/support/bench_unit.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_run.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using workflows_test::Kit;
using workflows_test::WatchingProgram;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string STATION_HEADING = "Режим станции";
// A deployment with its 7 s of pauses takes about 20 s on an idle machine.
constexpr std::chrono::seconds RESULT_LIMIT = 600s;

int idle_seconds = 60;
double one_unit_seconds = 0;

nlohmann::json latent_unit() {
    return {{"extends", "stock"}, {"traits", {{"latency", {{"connection_ms", 40}, {"command_ms", 15}}}}}};
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Fails the run with the reason and the program's output so far (on standard
// error: the benchmark's own message is one line).
[[noreturn]] void fail(WatchingProgram& watch, const std::string& reason) {
    std::cerr << "--- the program's output ---\n" << watch.output() << "\n---\n";
    throw std::runtime_error(reason);
}

// The station: the units to plug, then a unit whose adb server is the
// station's (started last, so that the program's adb uses it), disconnected
// from itself so that the bench starts empty, and the kit beside it.
struct Station {
    std::vector<std::unique_ptr<pellaro_test::SimUnit>> units;
    std::unique_ptr<pellaro_test::SimUnit> server;
    Kit kit;

    explicit Station(int unit_count) {
        for (int i = 0; i < unit_count; ++i) units.push_back(unit_run::start_unit(latent_unit()));
        server = unit_run::start_unit({{"extends", "stock"}});
        pellaro_test::run_adb(*server, {"disconnect", server->serial});
        kit = workflows_test::make_kit(*server);
    }

    void plug(const pellaro_test::SimUnit& unit) const {
        const auto connected = pellaro_test::run_adb(*server, {"connect", unit.serial});
        if (connected.exit_status != 0) throw std::runtime_error("adb connect " + unit.serial + ": " + connected.out);
    }
};

void wait_heading(WatchingProgram& watch) {
    if (!watch.wait_for(STATION_HEADING)) fail(watch, "the station's heading did not show");
}

// When the unit's run began ("▶ SERIAL").
Clock::time_point started_at(WatchingProgram& watch, const std::string& serial) {
    if (!watch.wait_for("▶ " + serial)) fail(watch, serial + " did not start within 60 s");
    return *watch.seen_at("▶ " + serial);
}

// When the unit's result line showed; a run that did not succeed fails the benchmark.
Clock::time_point finished_at(WatchingProgram& watch, const std::string& serial) {
    const std::string success = "■ ✅ " + serial;
    const auto deadline = Clock::now() + RESULT_LIMIT;
    while (!watch.wait_for(success, 1, 1s)) {
        if (watch.count("■ ❌ " + serial) > 0) fail(watch, serial + " did not succeed");
        if (Clock::now() > deadline) fail(watch, serial + " had no result within 600 s");
    }
    return *watch.seen_at(success);
}

void end_watch(WatchingProgram& watch) {
    const int status = watch.interrupt();
    if (status != 130) fail(watch, "Ctrl+C ended the program with " + std::to_string(status) + ", not 130");
}

void one_unit(benchmark::State& state) {
    double plug_to_start = 0;
    double program_cpu = 0;
    for (auto _ : state) {
        try {
            const Station station(1);
            const pellaro_test::SimUnit& unit = *station.units[0];
            WatchingProgram watch(station.kit, {"--deploy", "--watch"});
            wait_heading(watch);
            const double cpu_before = bench_support::process_cpu_seconds(watch.pid());
            const auto plugged = Clock::now();
            station.plug(unit);
            plug_to_start = seconds_between(plugged, started_at(watch, unit.serial));
            one_unit_seconds = seconds_between(plugged, finished_at(watch, unit.serial));
            program_cpu = bench_support::process_cpu_seconds(watch.pid()) - cpu_before;
            state.SetIterationTime(one_unit_seconds);
            end_watch(watch);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
    state.counters["plug_to_start_s"] = plug_to_start;
    state.counters["plug_to_result_s"] = one_unit_seconds;
    state.counters["program_cpu_s"] = program_cpu;
    state.counters["program_cpu_pct_of_wall"] = one_unit_seconds > 0 ? 100 * program_cpu / one_unit_seconds : 0;
}

void three_units(benchmark::State& state) {
    double c_plug_to_start = 0;
    double first_plug_to_last_result = 0;
    double slowest_unit = 0;  // the longest of the three units' times from its plug to its result
    double program_cpu = 0;
    for (auto _ : state) {
        try {
            const Station station(3);
            const pellaro_test::SimUnit& a = *station.units[0];
            const pellaro_test::SimUnit& b = *station.units[1];
            const pellaro_test::SimUnit& c = *station.units[2];
            WatchingProgram watch(station.kit, {"--deploy", "--watch"});
            wait_heading(watch);
            const double cpu_before = bench_support::process_cpu_seconds(watch.pid());
            const auto first_plug = Clock::now();
            station.plug(a);
            const auto b_plugged = Clock::now();
            station.plug(b);
            started_at(watch, a.serial);
            started_at(watch, b.serial);
            const auto c_plugged = Clock::now();
            station.plug(c);
            c_plug_to_start = seconds_between(c_plugged, started_at(watch, c.serial));
            const std::pair<const pellaro_test::SimUnit*, Clock::time_point> plugs[] = {
                {&a, first_plug}, {&b, b_plugged}, {&c, c_plugged}};
            Clock::time_point last_result = first_plug;
            slowest_unit = 0;
            for (const auto& [unit, plugged] : plugs) {
                const auto finished = finished_at(watch, unit->serial);
                last_result = std::max(last_result, finished);
                slowest_unit = std::max(slowest_unit, seconds_between(plugged, finished));
            }
            first_plug_to_last_result = seconds_between(first_plug, last_result);
            program_cpu = bench_support::process_cpu_seconds(watch.pid()) - cpu_before;
            state.SetIterationTime(first_plug_to_last_result);
            end_watch(watch);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
    state.counters["c_plug_to_start_s"] = c_plug_to_start;
    state.counters["first_plug_to_last_result_s"] = first_plug_to_last_result;
    state.counters["slowest_plug_to_result_s"] = slowest_unit;
    if (one_unit_seconds > 0) {
        state.counters["vs_one_unit"] = first_plug_to_last_result / one_unit_seconds;
        state.counters["slowest_vs_one_unit"] = slowest_unit / one_unit_seconds;
    }
    state.counters["program_cpu_s"] = program_cpu;
    state.counters["program_cpu_pct_of_wall"] =
        first_plug_to_last_result > 0 ? 100 * program_cpu / first_plug_to_last_result : 0;
}

double unix_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void idle_watch(benchmark::State& state) {
    double program_cpu = 0;
    double wall = 0;
    std::size_t starts_seen = 0;
    double shortest_gap = 0;
    for (auto _ : state) {
        try {
            const Station station(0);
            const fs::path log = station.server->work_dir / "adb-starts.log";
            bench_support::record_adb_starts(station.kit.deploy / "host_tools", station.server->adb_path, log);
            WatchingProgram watch(station.kit, {"--deploy", "--watch"});
            wait_heading(watch);
            const double from = unix_now();
            const auto started = Clock::now();
            const double cpu_before = bench_support::process_cpu_seconds(watch.pid());
            // The measured window itself: nothing to wait for.
            std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
            program_cpu = bench_support::process_cpu_seconds(watch.pid()) - cpu_before;
            wall = seconds_between(started, Clock::now());
            const double to = unix_now();
            end_watch(watch);

            std::vector<double> window;
            for (const auto& start : bench_support::read_adb_starts(log)) {
                if (start.time >= from && start.time <= to) window.push_back(start.time);
            }
            starts_seen = window.size();
            shortest_gap = std::numeric_limits<double>::infinity();
            for (std::size_t i = 1; i < window.size(); ++i) shortest_gap = std::min(shortest_gap, window[i] - window[i - 1]);
            if (window.size() < 2) shortest_gap = 0;
            if (const auto shown = watch.output(); shown.find("⚠️") != std::string::npos) {
                fail(watch, "the program warned while idle");
            }
            state.SetIterationTime(wall);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
    state.counters["idle_s"] = wall;
    state.counters["program_cpu_s"] = program_cpu;
    state.counters["program_cpu_pct_of_wall"] = wall > 0 ? 100 * program_cpu / wall : 0;
    state.counters["adb_starts"] = double(starts_seen);
    state.counters["adb_starts_per_s"] = wall > 0 ? double(starts_seen) / wall : 0;
    state.counters["shortest_adb_gap_s"] = shortest_gap;
}

BENCHMARK(one_unit)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(three_units)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(idle_watch)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The deployment's real pauses count: a test's shorter ones must not be inherited.
    ::unsetenv("PELLARO_FIXED_PAUSE_MS");
    // --idle_seconds=N: a shorter (or longer) idle watch than 60 s.
    return bench_support::run_benchmarks(argc, argv, "--idle_seconds=", idle_seconds);
}
