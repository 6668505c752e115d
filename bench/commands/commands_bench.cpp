// Commands to the unit: a deployment as a technician runs it without the menu
// (install --deploy --no-pause, the real program) on a fresh stock unit, with
// the commands the unit ran (its journal) and the adb processes the program
// started (the kit's adb is a script that notes each start and runs the real
// one). On a slow unit (100 ms a command, 40 ms a connection) its wall time is
// set against a naive peer: a shop's script that sends the same commands, in
// the order the unit ran them, each as its own `adb -s SERIAL shell ...` run
// (the words quoted for the unit's shell as the program quotes them), with the
// program's pushes of the suite APKs before the commands that use them. The
// two run in turn (deployment, peer, deployment, peer ...), each on a fresh
// unit; the peer must leave the unit with the same journal and the same state
// as the deployment it follows.
//
// The fixed pauses are off on both sides (PELLARO_FIXED_PAUSE_MS=0): the
// figures are the conversation with the unit alone. --pairs=N sets how many
// pairs run (2; a pair takes about two minutes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/adb_starts.h"
#include "bench/support/bench_unit.h"
#include "installer/device/adb.h"
#include "platform/process.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string DEPLOYED = "✅ Pellaro установлен и настроен.";

int pairs = 2;

// A fresh stock unit that answers slowly: each connection opens 40 ms late and
// each command takes 100 ms more.
std::unique_ptr<pellaro_test::SimUnit> slow_unit() {
    pellaro_test::SimOptions options;
    const nlohmann::json profile = {
        {"extends", "stock"}, {"traits", {{"latency", {{"connection_ms", 40}, {"command_ms", 100}}}}}};
    options.profile_json = profile.dump();
    return std::make_unique<pellaro_test::SimUnit>(options);
}

double seconds_since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

nlohmann::json unit_state(const pellaro_test::SimUnit& unit) {
    std::ifstream in(unit.state_dir / "state.json", std::ios::binary);
    return workflows_test::without_unit_times(nlohmann::json::parse(in));
}

std::vector<std::vector<std::string>> journal_words(const pellaro_test::SimUnit& unit) {
    std::vector<std::vector<std::string>> words;
    for (auto& record : pellaro_test::read_journal(unit)) words.push_back(std::move(record.words));
    return words;
}

// One deployment; its unit and kit stay while the peer that follows it pushes
// the kit's APKs.
struct Deployment {
    std::unique_ptr<pellaro_test::SimUnit> unit;
    workflows_test::Kit kit;
    double wall = 0;
    std::vector<std::vector<std::string>> commands;  // the unit's journal, in order
    std::vector<bench_support::AdbStart> adb_starts;
    nlohmann::json state;                            // the unit's state afterwards, without its clock's times
};

Deployment deploy() {
    Deployment run;
    run.unit = slow_unit();
    run.kit = workflows_test::make_kit(*run.unit);
    const fs::path log = run.unit->work_dir / "adb-starts.log";
    bench_support::record_adb_starts(run.kit.deploy / "host_tools", run.unit->adb_path, log);
    // The program's tool cache stays inside the kit; a first run fills it.
    ::setenv("LOCALAPPDATA", (run.kit.root / "cache").c_str(), 1);
    const std::string program = (run.kit.deploy / "install").string();
    const auto version = platform::run_process({program, {"--version", "--no-pause"}, std::nullopt, 60s});
    if (version.exit_status != 0) throw std::runtime_error("install --version: " + version.out + version.err);
    fs::remove(log);

    const auto started = Clock::now();
    const auto outcome = platform::run_process({program, {"--deploy", "--no-pause"}, std::nullopt, 10min});
    run.wall = seconds_since(started);
    if (outcome.exit_status != 0 || outcome.out.find(DEPLOYED) == std::string::npos) {
        std::cerr << "--- the program's output ---\n" << outcome.out << outcome.err << "\n---\n";
        throw std::runtime_error("the deployment ended with " + std::to_string(outcome.exit_status));
    }
    run.commands = journal_words(*run.unit);
    run.adb_starts = bench_support::read_adb_starts(log);
    run.state = unit_state(*run.unit);
    return run;
}

std::string shell_line(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) {
        if (!line.empty()) line += ' ';
        line += installer::quote_for_unit_shell(word);
    }
    return line;
}

// The shop's script for the unit: each push the program made (its words after
// "push") just before the first command that names its file on the unit, and
// each command of the journal as `adb -s SERIAL shell WORDS`, each word quoted
// for the unit's shell (adb joins them with blanks into the unit's command
// line), the whole quoted again for this side's shell. It goes on past a
// command that fails, as the program does.
std::string naive_script(const Deployment& deployment, const pellaro_test::SimUnit& unit, int& adb_runs) {
    std::vector<std::vector<std::string>> pushes;
    for (const auto& start : deployment.adb_starts) {
        const auto push = std::find(start.words.begin(), start.words.end(), "push");
        if (push != start.words.end()) pushes.emplace_back(push, start.words.end());
    }
    std::vector<std::vector<std::string>> runs;
    std::vector<bool> pushed(pushes.size(), false);
    for (const auto& command : deployment.commands) {
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            if (pushed[i] || std::find(command.begin(), command.end(), pushes[i].back()) == command.end()) continue;
            runs.push_back(pushes[i]);
            pushed[i] = true;
        }
        std::vector<std::string> shell = {"shell"};
        for (const auto& word : command) shell.push_back(installer::quote_for_unit_shell(word));
        runs.push_back(std::move(shell));
    }
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        if (!pushed[i]) throw std::runtime_error("no command of the unit names the pushed " + pushes[i].back());
    }
    std::string script = "#!/bin/bash\n"
                         "# Each command of a deployment as its own adb run.\n"
                         "export ANDROID_ADB_SERVER_PORT=" + std::to_string(unit.adb_server_port) + "\n";
    const std::string adb = shell_line({unit.adb_path, "-s", unit.serial});
    for (const auto& run : runs) script += adb + ' ' + shell_line(run) + '\n';
    script += "exit 0\n";
    adb_runs = static_cast<int>(runs.size());
    return script;
}

// The peer on a fresh unit: its wall time, after checking that the unit ran
// the deployment's commands and ended in the deployment's state.
double naive_peer(const Deployment& deployment, int& adb_runs) {
    const auto unit = slow_unit();
    const fs::path script = unit->work_dir / "naive.sh";
    std::ofstream(script, std::ios::binary) << naive_script(deployment, *unit, adb_runs);
    const auto started = Clock::now();
    const auto outcome = platform::run_process({"/bin/bash", {script.string()}, std::nullopt, 20min});
    const double wall = seconds_since(started);
    if (outcome.exit_status != 0) throw std::runtime_error("the naive script ended with " + std::to_string(outcome.exit_status));
    const auto commands = journal_words(*unit);
    const auto differs = std::mismatch(commands.begin(), commands.end(), deployment.commands.begin(),
                                       deployment.commands.end());
    if (differs.first != commands.end() || differs.second != deployment.commands.end()) {
        const auto index = std::to_string(differs.first - commands.begin());
        throw std::runtime_error("the naive script's command " + index + " is not the deployment's (" +
                                 std::to_string(commands.size()) + " against " +
                                 std::to_string(deployment.commands.size()) + " commands)");
    }
    if (unit_state(*unit) != deployment.state) {
        std::cerr << "--- after the deployment ---\n" << deployment.state.dump(1) << "\n--- after the naive script ---\n"
                  << unit_state(*unit).dump(1) << "\n---\n";
        throw std::runtime_error("the naive script left the unit in another state than the deployment");
    }
    return wall;
}

void deployment_against_naive_peer(benchmark::State& state) {
    double deployment_total = 0;
    double naive_total = 0;
    double ratio_total = 0;
    double ratio_min = 0;
    double ratio_max = 0;
    std::size_t unit_commands = 0;
    std::size_t adb_runs = 0;
    int naive_adb_runs = 0;
    int done = 0;
    for (auto _ : state) {
        try {
            for (int pair = 1; pair <= pairs; ++pair) {
                const Deployment deployment = deploy();
                const double naive = naive_peer(deployment, naive_adb_runs);
                const double ratio = deployment.wall / naive;
                unit_commands = deployment.commands.size();
                adb_runs = deployment.adb_starts.size();
                deployment_total += deployment.wall;
                naive_total += naive;
                ratio_total += ratio;
                ratio_min = done == 0 ? ratio : std::min(ratio_min, ratio);
                ratio_max = std::max(ratio_max, ratio);
                ++done;
                std::cerr << "pair " << pair << ": deployment " << deployment.wall << " s (" << adb_runs
                          << " adb runs, " << unit_commands << " unit commands), naive " << naive << " s ("
                          << naive_adb_runs << " adb runs), ratio " << ratio << "\n";
            }
            state.SetIterationTime(deployment_total / done);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
    if (done == 0) return;
    state.counters["pairs"] = done;
    state.counters["unit_commands"] = double(unit_commands);
    state.counters["adb_runs"] = double(adb_runs);
    state.counters["naive_adb_runs"] = naive_adb_runs;
    state.counters["deployment_s"] = deployment_total / done;
    state.counters["naive_s"] = naive_total / done;
    state.counters["ratio"] = ratio_total / done;
    state.counters["ratio_min"] = ratio_min;
    state.counters["ratio_max"] = ratio_max;
}

BENCHMARK(deployment_against_naive_peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // No fixed pauses on either side, and the program's own way of sending
    // commands (pipelining as shipped).
    ::setenv("PELLARO_FIXED_PAUSE_MS", "0", 1);
    ::unsetenv("PELLARO_PIPELINING");
    return bench_support::run_benchmarks(argc, argv, "--pairs=", pairs);
}
