// The plan, the run and the undo judged against each other on kinds of units
// (fresh, deployed once, with legacy packages and the old provider shim, with
// a newer suite, with an app-op its build lacks, with service records only,
// denying the main app's start) on the Android releases the simulated unit
// has: each action planned, then run, then compared value by value (what the
// plan changes is what the run changed, what it says the unit refuses is what
// the unit refused, what it removes is what the run removed, and the counts
// agree), then undone, after which the unit holds what it held before the run
// (the apps the run installed or removed aside). And a sweep of cuts: a
// deployment the unit leaves or Ctrl+C ends at several points, then an undo
// with the unit back, puts back every value.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;
using nlohmann::json;

json unit_state(const pellaro_test::SimUnit& unit) {
    if (!fs::exists(unit.state_dir / "state.json")) {
        pellaro_test::run_adb(unit, {"shell", "getprop", "ro.build.version.sdk"});  // the unit writes it on its first command
    }
    std::ifstream in(unit.state_dir / "state.json");
    return json::parse(in);
}

// What a run and its undo change: settings, the device-idle whitelist, each
// package's granted permissions and app-op modes (the packages in `skip` aside).
json changeable_state(const json& state, const std::set<std::string>& skip) {
    json kept;
    kept["settings"] = state["settings"];
    auto idle = state.value("deviceidle_whitelist", std::vector<std::string>{});
    std::erase_if(idle, [&](const std::string& package) { return skip.contains(package); });
    std::sort(idle.begin(), idle.end());
    kept["deviceidle_whitelist"] = idle;
    for (const auto& [name, package] : state["packages"].items()) {
        if (skip.contains(name)) continue;
        auto granted = package.value("granted_permissions", std::vector<std::string>{});
        std::sort(granted.begin(), granted.end());
        kept["packages"][name] = {{"granted", granted}, {"appops", package.value("appops", json::object())}};
    }
    return kept;
}

std::set<std::string> packages_of(const json& state) {
    std::set<std::string> names;
    for (const auto& [name, package] : state["packages"].items()) names.insert(name);
    return names;
}

json report_of(const Kit& kit, const std::string& action) {
    std::ifstream in(pellaro_test::newest_report(kit.deploy / "logs", action));
    return json::parse(in);
}

// What the plan says the run will do.
struct Planned {
    std::map<std::string, std::string> changes;  // subject → the value it ends with
    std::multiset<std::string> refused;          // the writes the unit refuses
    std::set<std::string> removed;
    json summary;
};

Planned planned_of(const json& plan) {
    Planned planned;
    std::map<std::string, std::pair<json, json>> ends;
    for (const auto& command : plan["commands"]) {
        if (command["subject"].is_null()) continue;
        if (!command["refused"].is_null()) {
            planned.refused.insert(command["command"].get<std::string>());
            continue;
        }
        const std::string subject = command["subject"].dump();
        if (!ends.contains(subject)) ends[subject].first = command["now"];
        ends[subject].second = command["target"];
    }
    for (const auto& [subject, end] : ends) {
        if (end.first != end.second) planned.changes[subject] = end.second.dump();
    }
    for (const auto& removal : plan["removals"]) planned.removed.insert(removal["package"].get<std::string>());
    planned.summary = plan["summary"];
    return planned;
}

// What the run did, from its report and the unit's journal.
struct Done {
    std::map<std::string, std::string> changes;
    std::multiset<std::string> refused;
    std::set<std::string> removed;
    int changed = 0;
    int already = 0;
};

Done done_of(const json& report, const std::vector<pellaro_test::JournalRecord>& calls) {
    Done done;
    for (const auto& value : report["changes"]["values"]) {
        if (value["before"] != value["after"]) {
            done.changes[value["subject"].dump()] = value["after"].dump();
            ++done.changed;
        } else {
            ++done.already;
        }
    }
    for (const auto& write : report["changes"]["writes"]) {
        if (write["outcome"] == "refused" || write["outcome"] == "failed") {
            done.refused.insert(write["command"].get<std::string>());
        }
    }
    for (const auto& call : calls) {
        if (call.words.size() >= 2 && call.words[0] == "pm" && call.words[1] == "uninstall") {
            done.removed.insert(call.words.back());
        }
    }
    return done;
}

struct UnitKind {
    std::string name;
    json packages = json::object();
    json traits = json::object();
    bool deployed_first = false;
    int deploy_exit = 0;  // the deployment's exit code on this unit
    // The provisioning pass's: the deployment's, unless what needs a hand is
    // in what only a deployment does (the start).
    std::optional<int> provision_exit = std::nullopt;
};

json profile_of(const std::string& release, const UnitKind& kind) {
    return {{"extends", release}, {"packages", kind.packages}, {"traits", kind.traits}};
}

const std::vector<UnitKind>& unit_kinds() {
    static const std::vector<UnitKind> kinds = [] {
        json legacy = {{"com.geely.corvane", installed_app(3)}, {"com.corvane.launcherallowlist", installed_app(4)}};
        legacy["com.corvane.launcherallowlist"]["providers"] = {
            {{"name", ".AppstoreProvider"}, {"authorities", {installer::CORVANE_APPSTORE_AUTHORITY}}}};
        return std::vector<UnitKind>{
            {"fresh"},
            {"no_user_appops", json::object(), {{"no_appops_user_form", true}}},
            {"deployed", json::object(), json::object(), true},
            {"legacy", legacy},
            {"newer_suite", {{installer::CORVANE_MAIN_PKG, installed_app(200, {".ui.MainActivity"})}}, json::object(),
             false, 1},
            {"missing_appop", json::object(), {{"missing_app_ops", {"RUN_IN_BACKGROUND"}}}},
            {"service_records", json::object(), {{"service_records", "only"}}},
            // The main app left for the technician to open: the deployment needs a hand, the pass does not start it.
            {"start_denied", json::object(), {{"am_start_denied", {installer::CORVANE_MAIN_PKG}}}, false, 1, 0},
        };
    }();
    return kinds;
}

struct Cell {
    std::string kind;
    std::string release;
};

void PrintTo(const Cell& cell, std::ostream* out) { *out << cell.kind << " on " << cell.release; }

// Every kind of unit on at least one release, every release with at least two kinds.
const std::vector<Cell> CELLS = {
    {"fresh", "android9"},         {"fresh", "android12"},          {"fresh", "stock"},
    {"deployed", "android10"},     {"deployed", "stock"},           {"legacy", "android11"},
    {"legacy", "android9"},        {"newer_suite", "android12"},    {"newer_suite", "android10"},
    {"missing_appop", "android10"}, {"service_records", "android11"}, {"start_denied", "android9"},
    {"start_denied", "stock"},      {"no_user_appops", "android11"},
};

const UnitKind& kind_named(const std::string& name) {
    const auto& kinds = unit_kinds();
    return *std::find_if(kinds.begin(), kinds.end(), [&](const UnitKind& kind) { return kind.name == name; });
}

std::string cell_name(const testing::TestParamInfo<Cell>& info) { return info.param.kind + "_" + info.param.release; }

class PlanRunUndo : public testing::TestWithParam<Cell> {};

// Plans, runs and undoes the action; the comparisons of one action.
void plan_run_undo(const pellaro_test::SimUnit& unit, const Kit& kit, const std::string& action, int run_exit) {
    SCOPED_TRACE(action);
    const ProgramRun plan = run_program(unit, kit, "", {"--" + action, "--plan"});
    EXPECT_EQ(plan.exit_code, 0) << plan.err;
    for (const auto& call : plan.unit.calls) {
        EXPECT_TRUE(unit_run::only_reads(call.words)) << "the plan ran " << installer::text::join(call.words, " ");
    }
    const Planned planned = planned_of(report_of(kit, action + "-plan")["plan"]);
    // A removal is a decision the technician reads before anything happens.
    for (const auto& package : planned.removed) {
        EXPECT_NE(unit_run::find_prefix(plan.unit.lines, "   • " + package + ": удалит приложение и его данные"), -1)
            << joined(plan.unit.lines);
    }

    const json before = unit_state(unit);
    const ProgramRun run = run_program(unit, kit, "", {"--" + action});
    EXPECT_EQ(run.exit_code, run_exit) << run.err;
    const json report = report_of(kit, action);
    const Done done = done_of(report, run.unit.calls);
    EXPECT_EQ(planned.changes, done.changes) << "the values the plan changes and those the run changed";
    EXPECT_EQ(planned.refused, done.refused) << "the writes the plan says the unit refuses and those it refused";
    EXPECT_EQ(planned.removed, done.removed);
    EXPECT_EQ(planned.summary["changes"], done.changed);
    EXPECT_EQ(planned.summary["already"], done.already);
    EXPECT_EQ(planned.summary["removals"], static_cast<int>(done.removed.size()));


    const json after = unit_state(unit);
    std::set<std::string> installed_or_removed;
    for (const auto& name : packages_of(after)) {
        if (!packages_of(before).contains(name)) installed_or_removed.insert(name);
    }
    for (const auto& name : packages_of(before)) {
        if (!packages_of(after).contains(name)) installed_or_removed.insert(name);
    }
    // A reinstalled app (removed and installed again) is the run's own too.
    for (const auto& name : done.removed) installed_or_removed.insert(name);
    const fs::path run_report = pellaro_test::newest_report(kit.deploy / "logs", action);
    const ProgramRun undo = run_program(unit, kit, "", {"--undo", run_report.string()});
    EXPECT_EQ(undo.exit_code, 0) << undo.err << joined(undo.unit.lines);
    EXPECT_EQ(changeable_state(unit_state(unit), installed_or_removed), changeable_state(before, installed_or_removed))
        << "the undo left the unit otherwise than before the run";
    // One line a cell for the record of the matrix.
    const int summed = unit_run::find_prefix(undo.unit.lines, "   Итог: ");
    const std::string cell = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::cout << "[ matrix ] " << cell.substr(cell.rfind('/') + 1) << " " << action << ": planned " << planned.summary.dump() << "; made " << done.changed
              << " (already " << done.already << "), refused " << done.refused.size() << ", removed "
              << done.removed.size() << "; undo: "
              << (summed < 0 ? std::string("?") : undo.unit.lines[static_cast<std::size_t>(summed)].substr(3)) << "\n";
}

TEST_P(PlanRunUndo, WhatThePlanSaysIsWhatTheRunDoesAndTheUndoPutsItBack) {
    const UnitKind& kind = kind_named(GetParam().kind);
    auto unit = unit_run::start_unit(profile_of(GetParam().release, kind));
    const Kit kit = make_kit(*unit);
    pellaro_test::ApkSpec maps;
    maps.package = "com.example.maps";
    maps.uses_permissions = {"android.permission.ACCESS_FINE_LOCATION", "android.permission.CAMERA",
                             "android.permission.CHANGE_WIFI_STATE"};
    pellaro_test::build_apk(maps, kit.other_apks / "maps.apk");
    if (kind.deployed_first) {
        ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);
    }

    plan_run_undo(*unit, kit, "deploy", kind.deploy_exit);
    // A unit the deployment could not make ready is not ready after the pass either.
    plan_run_undo(*unit, kit, "provision", kind.provision_exit.value_or(kind.deploy_exit));
    plan_run_undo(*unit, kit, "sideload", 0);
}

INSTANTIATE_TEST_SUITE_P(Units, PlanRunUndo, testing::ValuesIn(CELLS), cell_name);

// Undoes the newest deployment's report: the unit holds what it held before
// that deployment (the apps it installed aside).
void undo_newest_deployment(const pellaro_test::SimUnit& unit, const Kit& kit, const json& before) {
    const fs::path cut_report = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
    const ProgramRun undo = run_program(unit, kit, "", {"--undo", cut_report.string()});
    EXPECT_EQ(undo.exit_code, 0) << undo.err << joined(undo.unit.lines);
    const json after = unit_state(unit);
    std::set<std::string> installed;
    for (const auto& name : packages_of(after)) {
        if (!packages_of(before).contains(name)) installed.insert(name);
    }
    EXPECT_EQ(changeable_state(after, installed), changeable_state(before, installed));
}

// A deployment the unit leaves after N adb runs (of about 40: the first
// app's grants, the main app's own grants, the Wi-Fi lockdown), then the unit back and an undo of the cut run's report:
// every value the run changed is back.
class CutThenUndo : public testing::TestWithParam<int> {};

TEST_P(CutThenUndo, TheUnitLeavingMidRunLeavesAReportTheUndoPutsBack) {
    auto unit = unit_run::start_unit({{"extends", "stock"}, {"traits", {{"drop_after_commands", GetParam()}}}});
    const Kit kit = make_kit(*unit);
    const json before = unit_state(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    EXPECT_EQ(run.exit_code, 1);
    const json report = report_of(kit, "deploy");
    EXPECT_EQ(report["result"], "unit lost");
    ASSERT_FALSE(report["changes"]["values"].empty()) << "cut before any write: choose a later point";

    // The unit back, without the cut.
    std::ofstream(unit->state_dir / "profile.json") << json{{"extends", "stock"}}.dump();
    pellaro_test::restart_sim_server(*unit);
    undo_newest_deployment(*unit, kit, before);
}

INSTANTIATE_TEST_SUITE_P(Points, CutThenUndo, testing::Values(12, 17, 26));

// Ctrl+C at several points of a deployment (counted in unit commands), then an
// undo: every value is back.
class InterruptThenUndo : public testing::TestWithParam<int> {};

TEST_P(InterruptThenUndo, CtrlCMidRunLeavesAReportTheUndoPutsBack) {
    auto unit = unit_run::start_unit({{"extends", "stock"}, {"traits", {{"latency", {{"command_ms", 20}}}}}});
    const Kit kit = make_kit(*unit);
    const json before = unit_state(*unit);
    {
        WatchingProgram program(kit, {"--deploy"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pellaro_test::read_journal(*unit).size() < static_cast<std::size_t>(GetParam()) &&
               std::chrono::steady_clock::now() < deadline && program.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling the journal, bounded by the deadline
        }
        ASSERT_GE(pellaro_test::read_journal(*unit).size(), static_cast<std::size_t>(GetParam()))
            << "the deployment ended or stalled before the point of the interrupt\n" << program.output();
        EXPECT_EQ(program.interrupt(), 130) << program.output();
    }
    const json report = report_of(kit, "deploy");
    EXPECT_EQ(report["result"], "interrupted");
    undo_newest_deployment(*unit, kit, before);
}

INSTANTIATE_TEST_SUITE_P(Points, InterruptThenUndo, testing::Values(60, 140, 220));

// A deployment on a unit with Wi-Fi off, then its undo: Wi-Fi is off again.
TEST(WifiUndo, TheSwitchGoesBackOff) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit);
    ASSERT_NE(unit_run::global_setting(unit_state(*unit), "wifi_on"), "1");
    ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);
    EXPECT_EQ(unit_run::global_setting(unit_state(*unit), "wifi_on"), "1");
    const json report = report_of(kit, "deploy");
    bool recorded = false;
    for (const auto& value : report["changes"]["values"]) {
        if (value["subject"].value("name", "") == "wifi_on") {
            recorded = true;
            EXPECT_NE(value["before"], "1") << "read before Wi-Fi was switched on";
        }
    }
    EXPECT_TRUE(recorded);
    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", pellaro_test::newest_report(kit.deploy / "logs", "deploy").string()});
    EXPECT_EQ(undo.exit_code, 0) << undo.err;
    EXPECT_NE(unit_run::global_setting(unit_state(*unit), "wifi_on"), "1");
}

}  // namespace
