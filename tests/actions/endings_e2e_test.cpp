// A deployment ended from outside, against the simulated unit: SIGTERM,
// SIGHUP and SIGKILL at three points (in the install, in the grants, in the
// Wi-Fi lockdown). A signal the program can catch leaves a report that names
// the ending; SIGKILL leaves the record of the writes that were sent. Either
// one's --undo puts every value the run changed back. Two deployments on one
// unit: the second refuses before any command of its own reaches the unit.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/changes/run_record.h"
#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace workflows_test;
using installer::text::contains;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Whether the unit has had `times` calls that begin so.
bool has_calls(const pellaro_test::SimUnit& unit, const std::string& head, int times) {
    const auto texts = call_texts(pellaro_test::read_journal(unit));
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return text.starts_with(head); }) >=
           times;
}

nlohmann::json unit_state(const pellaro_test::SimUnit& unit) {
    std::ifstream in(unit.state_dir / "state.json");
    return nlohmann::json::parse(in);
}

// What a deployment changes and its undo puts back: the settings, the
// device-idle whitelist, and the granted permissions and app-op modes of the
// packages the unit had before (the suite's apps stay installed).
nlohmann::json changeable_state(const nlohmann::json& state, const nlohmann::json& packages_before) {
    nlohmann::json kept;
    kept["settings"] = state["settings"];
    kept["deviceidle_whitelist"] = state.value("deviceidle_whitelist", nlohmann::json::array());
    for (const auto& [name, package] : state["packages"].items()) {
        if (!packages_before.contains(name)) continue;
        auto granted = package.value("granted_permissions", std::vector<std::string>{});
        std::sort(granted.begin(), granted.end());
        kept["packages"][name] = {{"granted", granted}, {"appops", package.value("appops", nlohmann::json::object())}};
    }
    return kept;
}

// The run's files in the logs folder that end so.
std::vector<fs::path> logs_ending(const Kit& kit, const std::string& ending) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kit.deploy / "logs", error)) {
        if (entry.path().filename().string().ends_with(ending)) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct EndingPoint {
    int signal;
    const char* point;  // where: the unit's call that begins so,
    int times;          // the how-manyeth
    const char* name;
};

void PrintTo(const EndingPoint& point, std::ostream* out) { *out << point.name; }

class EndingSweep : public testing::TestWithParam<EndingPoint> {};

TEST_P(EndingSweep, UndoOfWhatTheRunLeftPutsEveryValueBack) {
    const EndingPoint& point = GetParam();
    auto unit = unit_run::start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    pellaro_test::run_adb(*unit, {"shell", "getprop", "ro.build.version.sdk"});  // the state is made
    const nlohmann::json stock = unit_state(*unit);
    const nlohmann::json before = changeable_state(stock, stock["packages"]);

    int status = -1;
    {
        WatchingProgram run(kit, {"--deploy"});
        ASSERT_TRUE(wait_until([&] { return has_calls(*unit, point.point, point.times); })) << run.output();
        status = run.end_with(point.signal);
        EXPECT_EQ(status, 128 + point.signal) << run.output();
    }
    const nlohmann::json left = changeable_state(unit_state(*unit), stock["packages"]);
    const auto changed = nlohmann::json::diff(before, left).size();

    fs::path undo_source;
    if (point.signal == SIGKILL) {
        // No report: the record, without its last line.
        EXPECT_TRUE(logs_ending(kit, "_deploy.json").empty());
        const auto records = logs_ending(kit, "_deploy" + std::string(installer::RUN_RECORD_EXTENSION));
        ASSERT_EQ(records.size(), 1u);
        undo_source = records[0];
        const auto summary = installer::summarize_run_record(read_file(undo_source));
        ASSERT_TRUE(summary.has_value());
        EXPECT_FALSE(summary->finished);
        // The next action on the unit names it with its undo (when it sent a write).
        const ProgramRun status = run_program(*unit, kit, "", {"--status"});
        const int notice = unit_run::find_prefix(status.unit.lines, "⚠️ На этом ГУ есть незаконченный прогон");
        if (summary->writes == 0) {
            EXPECT_LT(notice, 0) << joined(status.unit.lines);
        } else {
            ASSERT_GE(notice, 0) << joined(status.unit.lines);
        }
        if (notice >= 0) {
            EXPECT_TRUE(contains(status.unit.lines[static_cast<std::size_t>(notice)],
                             "install.exe --undo \"" + (kit.deploy / "logs").string() + "/" +
                                 undo_source.filename().string() + "\""))
            << status.unit.lines[static_cast<std::size_t>(notice)];
        }
    } else {
        undo_source = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
        ASSERT_FALSE(undo_source.empty());
        const auto report = nlohmann::json::parse(read_file(undo_source));
        EXPECT_EQ(report["result"], "interrupted");
        EXPECT_EQ(report["ending"], point.signal == SIGTERM ? "terminate" : "hang-up");
        const auto record = fs::path(undo_source).replace_extension(installer::RUN_RECORD_EXTENSION.data());
        EXPECT_TRUE(installer::summarize_run_record(read_file(record))->finished);
    }

    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", undo_source.string()});
    EXPECT_EQ(undo.exit_code, 0) << undo.err << joined(undo.unit.lines);
    const nlohmann::json after = changeable_state(unit_state(*unit), stock["packages"]);
    EXPECT_EQ(after, before) << nlohmann::json::diff(before, after).dump(1);
    if (point.signal == SIGKILL) {
        // Put back: no longer named.
        const ProgramRun status = run_program(*unit, kit, "", {"--status"});
        EXPECT_LT(unit_run::find_prefix(status.unit.lines, "⚠️ На этом ГУ есть незаконченный прогон"), 0)
            << joined(status.unit.lines);
    }
    const auto still = nlohmann::json::diff(before, after).size();
    // The undo's own count: the run's changed values it put back and those it left.
    const int summary = unit_run::find_prefix(undo.unit.lines, "   Итог: ");
    std::cout << "[sweep] " << point.name << ": unit values changed " << changed << ", back "
              << changed - std::min(changed, still) << "; undo: "
              << (summary >= 0 ? undo.unit.lines[static_cast<std::size_t>(summary)] : std::string("?"))
              << "; run exit " << status << ", undo exit " << undo.exit_code << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingSweep,
    testing::Values(EndingPoint{SIGTERM, "pm install", 1, "TermInTheInstall"},
                    EndingPoint{SIGTERM, "pm grant", 10, "TermInTheGrants"},
                    EndingPoint{SIGTERM, "pm revoke", 1, "TermInTheWifiLockdown"},
                    EndingPoint{SIGHUP, "pm install", 1, "HangUpInTheInstall"},
                    EndingPoint{SIGHUP, "pm grant", 10, "HangUpInTheGrants"},
                    EndingPoint{SIGHUP, "pm revoke", 1, "HangUpInTheWifiLockdown"},
                    EndingPoint{SIGKILL, "pm install", 1, "KillInTheInstall"},
                    EndingPoint{SIGKILL, "pm grant", 10, "KillInTheGrants"},
                    EndingPoint{SIGKILL, "pm revoke", 1, "KillInTheWifiLockdown"}),
    [](const testing::TestParamInfo<EndingPoint>& info) { return std::string(info.param.name); });

TEST(OneProgramPerUnit, TheSecondDeploymentRefusesAndTheFirstCompletes) {
    auto unit = unit_run::start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    pellaro_test::run_adb(*unit, {"shell", "getprop", "ro.build.version.sdk"});
    const nlohmann::json stock = unit_state(*unit);
    const nlohmann::json before = changeable_state(stock, stock["packages"]);

    WatchingProgram first(kit, {"--deploy"});
    std::this_thread::sleep_for(200ms);  // the second starts 0.2 s after the first
    WatchingProgram second(kit, {"--deploy"});
    // Signal 0 sends nothing: each is waited for as it ends by itself.
    const int second_status = second.end_with(0);
    const int first_status = first.end_with(0);
    // Whichever claimed the unit first works; the other refuses.
    const bool first_refused = contains(first.output(), "уже работает другая программа");
    const std::string refused_out = first_refused ? first.output() : second.output();
    const std::string worked_out = first_refused ? second.output() : first.output();
    EXPECT_TRUE(contains(refused_out, "❌ С ГУ " + unit->serial + " уже работает другая программа: install.exe (pid "))
        << refused_out;
    EXPECT_FALSE(contains(worked_out, "уже работает другая программа")) << worked_out;
    EXPECT_EQ(first_refused ? first_status : second_status, 1) << refused_out;
    EXPECT_EQ(first_refused ? second_status : first_status, 0) << worked_out;

    // Both started in one second or not: two reports, each of its own name.
    const auto reports = logs_ending(kit, ".json");
    ASSERT_EQ(reports.size(), 2u);
    nlohmann::json refused;
    nlohmann::json worked;
    fs::path worked_file;
    for (const auto& file : reports) {
        auto report = nlohmann::json::parse(read_file(file));
        if (report["result"] == "success") worked_file = file;
        (report["result"] == "success" ? worked : refused) = report;
    }
    ASSERT_TRUE(refused.is_object() && worked.is_object());
    // The refused run's only command was the device list: its transcript shows no other.
    ASSERT_EQ(refused["steps"].size(), 1u) << refused.dump(1);
    EXPECT_EQ(refused["steps"][0]["step"], "unit");
    EXPECT_FALSE(refused["steps"][0]["ok"].get<bool>());
    const std::string refused_log = read_file(refused["transcript"].get<std::string>());
    std::size_t runs = 0;
    for (const auto line : installer::text::split_lines(refused_log)) {
        if (contains(line, "$ ")) {
            ++runs;
            EXPECT_TRUE(contains(line, " devices")) << line;
        }
    }
    EXPECT_EQ(runs, 1u) << refused_log;

    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", worked_file.string()});
    EXPECT_EQ(undo.exit_code, 0) << undo.err << joined(undo.unit.lines);
    EXPECT_EQ(changeable_state(unit_state(*unit), stock["packages"]), before);
}

}  // namespace
