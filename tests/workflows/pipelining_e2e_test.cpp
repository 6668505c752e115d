// Menu entries 1, 2 and 3 through the real program, once with independent
// commands sent to the unit as one shell session and once with one adb run per
// command (PELLARO_PIPELINING=0), on the stock unit and on each release's:
// the same console text, the same commands on the unit in the same order, and
// the same end state. A fresh stock deployment takes at most 150 adb runs; a
// unit whose script shell mixes its two streams gets one run per command,
// said once in the transcript.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;
using installer::text::contains;

const std::string SIDELOADED = "com.example.alerts";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct EntriesRun {
    ProgramRun program;
    std::vector<std::string> lines;     // the console, without what names this unit, kit or moment
    std::vector<std::string> commands;  // the unit's commands with their exit status
    std::string state;                  // the unit's state without its clock's times
    std::string deployment_log;         // the deployment's transcript
};

// Entries 1, 2 and 3 on a fresh unit of the profile, with pipelining on or off.
EntriesRun run_entries(const nlohmann::json& profile, bool pipelining, const std::string& input = "1\n2\n3\nq\n") {
    auto unit = unit_run::start_unit(profile);
    const Kit kit = make_kit(*unit);
    ApkSpec alerts;
    alerts.package = SIDELOADED;
    alerts.uses_permissions = {"android.permission.ACCESS_FINE_LOCATION", "android.permission.RECORD_AUDIO",
                               "android.permission.CHANGE_WIFI_STATE"};
    alerts.activities = {pellaro_test::launcher_activity(".Main")};
    alerts.services = {pellaro_test::notification_listener(".AlertListener")};
    build_apk(alerts, kit.other_apks / "alerts.apk");

    ::setenv("PELLARO_PIPELINING", pipelining ? "1" : "0", 1);
    EntriesRun run;
    run.program = run_program(*unit, kit, input);
    ::unsetenv("PELLARO_PIPELINING");

    const std::string file_serial = replace_all(unit->serial, ":", "_");
    for (const auto& line : run.program.unit.lines) {
        if (is_progress_line(line)) continue;
        std::string shown = replace_all(replace_all(line, kit.root.string(), "KIT"), unit->serial, "SERIAL");
        // The log files are named after the moment the action started.
        if (shown.starts_with("📝 ")) shown = shown.substr(0, shown.find(':'));
        run.lines.push_back(replace_all(shown, file_serial, "SERIAL"));
    }
    for (const auto& call : run.program.unit.calls) {
        run.commands.push_back(installer::text::join(call.words, " ") + " = " + std::to_string(call.exit));
    }
    run.state = without_unit_times(run.program.unit.state).dump(1);
    // Read now: the kit's folder goes with the kit.
    for (const auto& entry : fs::directory_iterator(kit.deploy / "logs")) {
        if (entry.path().string().ends_with("_deploy.log")) run.deployment_log = read_file(entry.path());
    }
    return run;
}

struct TranscriptRuns {
    int adb_runs = 0;        // adb processes started
    int framed_commands = 0;  // commands that went inside a shell session
    int fallback_notes = 0;
};

// Every child run of the transcript is a "$ PROGRAM ..." line followed by its
// "= код ..." line; a command that went inside a shell session says so there.
TranscriptRuns count_runs(const std::string& text) {
    TranscriptRuns runs;
    const auto lines = installer::text::split_lines(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (contains(lines[i], "оболочка ГУ не выполнила сценарий")) ++runs.fallback_notes;
        if (!contains(lines[i], "] $ adb ")) continue;
        if (lines[i + 1].ends_with("сеанса")) {
            ++runs.framed_commands;
        } else {
            ++runs.adb_runs;
        }
    }
    return runs;
}

void expect_same(const EntriesRun& on, const EntriesRun& off) {
    EXPECT_EQ(on.program.exit_code, 0);
    EXPECT_EQ(off.program.exit_code, 0);
    EXPECT_EQ(on.lines, off.lines);
    EXPECT_EQ(on.commands, off.commands);
    EXPECT_EQ(on.state, off.state);
}

class PipeliningOnAndOff : public testing::TestWithParam<std::string> {};

TEST_P(PipeliningOnAndOff, SameConsoleCommandsAndEndState) {
    const nlohmann::json profile = GetParam() == "stock" ? nlohmann::json::object()
                                                         : nlohmann::json{{"extends", GetParam()}};
    const EntriesRun on = run_entries(profile, true);
    const EntriesRun off = run_entries(profile, false);
    expect_same(on, off);
    // The side-loaded app was installed and provisioned by both.
    EXPECT_NE(unit_run::find_line(on.lines, "▶ Выдача прав для: " + SIDELOADED), -1)
        << installer::text::join(on.lines, "\n");

    ASSERT_FALSE(on.deployment_log.empty());
    ASSERT_FALSE(off.deployment_log.empty());
    const TranscriptRuns pipelined = count_runs(on.deployment_log);
    const TranscriptRuns alone = count_runs(off.deployment_log);
    EXPECT_EQ(alone.framed_commands, 0);
    EXPECT_GT(pipelined.framed_commands, 200);
    EXPECT_EQ(pipelined.fallback_notes, 0);
    // A fresh unit's deployment.
    EXPECT_LE(pipelined.adb_runs, 150);
    EXPECT_GT(alone.adb_runs, 300);
}

INSTANTIATE_TEST_SUITE_P(Profiles, PipeliningOnAndOff,
                         testing::Values("stock", "android9", "android10", "android11", "android12"));

TEST(PipeliningFallback, ScriptShellMixingItsStreamsGetsOneRunPerCommandSaidOnce) {
    const nlohmann::json traits = {{"script_shell_one_stream", true}};
    const EntriesRun mixed = run_entries(stock_with({}, traits), true, "1\nq\n");
    const EntriesRun off = run_entries(stock_with({}, traits), false, "1\nq\n");
    EXPECT_EQ(mixed.program.exit_code, 0);
    EXPECT_EQ(off.program.exit_code, 0);
    EXPECT_EQ(mixed.lines, off.lines);
    EXPECT_EQ(mixed.state, off.state);
    // The unit's first session, its property reads (its build and who it is)
    // and the suite's reports, showed that its shell cannot frame: those seven
    // reads ran once more alone, and nothing else did.
    ASSERT_GE(off.commands.size(), 7u);
    EXPECT_EQ(off.commands[0], "getprop ro.build.version.release = 0");
    EXPECT_EQ(off.commands[1], "getprop ro.build.version.sdk = 0");
    EXPECT_EQ(off.commands[2], "getprop ro.serialno = 0");
    EXPECT_EQ(off.commands[3], "getprop ro.product.model = 0");
    EXPECT_EQ(off.commands[4], "getprop ro.build.fingerprint = 0");
    EXPECT_EQ(off.commands[5], "dumpsys package com.corvane.client = 0");
    EXPECT_EQ(off.commands[6], "dumpsys package com.corvane.link = 0");
    std::vector<std::string> expected(off.commands.begin(), off.commands.begin() + 7);
    expected.insert(expected.end(), off.commands.begin(), off.commands.end());
    EXPECT_EQ(mixed.commands, expected);
    ASSERT_FALSE(mixed.deployment_log.empty());
    const TranscriptRuns runs = count_runs(mixed.deployment_log);
    EXPECT_EQ(runs.fallback_notes, 1);
    EXPECT_EQ(runs.framed_commands, 0);
    EXPECT_EQ(runs.adb_runs, count_runs(off.deployment_log).adb_runs + 1);
}

}  // namespace
