// The check after a restart, through the real program and adb against the
// simulated unit: a unit whose build puts the accessibility list back on every
// boot, a stock unit that keeps everything, and a unit that does not come
// back within the wait.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/text.h"
#include "platform/process.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using installer::text::contains;

constexpr const char* ACCESSIBILITY_LIST = "secure enabled_accessibility_services";

// A short restart: the unit is off the bus `off_bus_ms`, then boots for `boot_ms`.
nlohmann::json restart_traits(int off_bus_ms, const nlohmann::json& resets = nlohmann::json::array(),
                              int boot_ms = 400) {
    return {{"reboot", {{"off_bus_ms", off_bus_ms}, {"boot_ms", boot_ms}}}, {"resets_on_boot", resets}};
}

struct CheckedRun {
    platform::ProcessOutcome outcome;
    nlohmann::json document;  // the --json document
    nlohmann::json report;    // its one unit's report (null when it has several)
    unit_run::UnitRun unit;
};

// The program with the options and --json; `limit_ms` bounds the wait for the
// unit (none: the program's own bound).
CheckedRun run_checked(const pellaro_test::SimUnit& unit, const Kit& kit, const std::vector<std::string>& options,
                       const char* limit_ms = nullptr) {
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    if (limit_ms) ::setenv("PELLARO_REBOOT_LIMIT_MS", limit_ms, 1);
    CheckedRun run;
    std::vector<std::string> args = {"--no-pause", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    run.unit = unit_run::run_on_unit(unit, [&] {
        run.outcome = platform::run_process({(kit.deploy / "install").string(), args, std::string(), std::chrono::minutes(3)});
    });
    ::unsetenv("PELLARO_REBOOT_LIMIT_MS");
    pellaro_test::keep_document_text(run.outcome.out);
    run.document = nlohmann::json::parse(run.outcome.out, nullptr, false);
    if (run.document.is_object() && run.document["units"].size() == 1) run.report = run.document["units"][0];
    return run;
}

// The same with a kit of its own.
CheckedRun run_checked(const pellaro_test::SimUnit& unit, const std::vector<std::string>& options,
                       const char* limit_ms = nullptr) {
    return run_checked(unit, make_kit(unit), options, limit_ms);
}

std::vector<std::string> reset_subjects(const nlohmann::json& report) {
    return report["reboot"]["reset"].get<std::vector<std::string>>();
}

TEST(RebootCheck, AUnitThatResetsTheAccessibilityListIsNotReady) {
    auto unit = unit_run::start_unit(stock_with({}, restart_traits(300, {ACCESSIBILITY_LIST})));
    const CheckedRun run = run_checked(*unit, {"--deploy", "--reboot-check"});
    EXPECT_NE(run.outcome.exit_status, 0) << run.outcome.err;
    ASSERT_TRUE(run.report.is_object()) << run.outcome.out;
    EXPECT_EQ(reset_subjects(run.report), std::vector<std::string>{ACCESSIBILITY_LIST}) << run.report["reboot"].dump(2);
    EXPECT_EQ(run.report["reboot"]["verdict"], "not ready");
    EXPECT_NE(run.report["result"], "success");
    // The run's last word is the judgement after the restart: the overlay is off, and why.
    EXPECT_FALSE(contains(run.outcome.err, "✅ Настройки сохранились")) << run.outcome.err;
    EXPECT_TRUE(contains(run.outcome.err, "❌ Работа выполнена, но ГУ не готово к работе:")) << run.outcome.err;
    EXPECT_TRUE(contains(run.outcome.err, "после перезагрузки сброшено secure enabled_accessibility_services"))
        << run.outcome.err;
    EXPECT_TRUE(contains(run.outcome.err, "служба оверлея не включена")) << run.outcome.err;
    EXPECT_TRUE(contains(run.report["error"].get<std::string>(), ACCESSIBILITY_LIST)) << run.report.dump(2);
    // The unit was asked to restart once, and its list is back at its first-boot value.
    EXPECT_NE(unit_run::secure_setting(run.unit.state, "enabled_accessibility_services").find("SteeringKeysService"),
              std::string::npos);
}

TEST(RebootCheck, AStockUnitKeepsWhatTheRunSetAndEndsReady) {
    auto unit = unit_run::start_unit(stock_with({}, restart_traits(300, nlohmann::json::array(), 1500)));
    const CheckedRun run = run_checked(*unit, {"--deploy", "--reboot-check"});
    EXPECT_EQ(run.outcome.exit_status, 0) << run.outcome.err;
    ASSERT_TRUE(run.report.is_object()) << run.outcome.out;
    const auto& reboot = run.report["reboot"];
    EXPECT_EQ(reboot["verdict"], "ready") << reboot.dump(2);
    EXPECT_TRUE(reboot["restarted"].get<bool>());
    EXPECT_TRUE(reboot["back_seconds"].is_number()) << reboot.dump(2);
    EXPECT_TRUE(reboot["boot_seconds"].is_number()) << reboot.dump(2);
    EXPECT_EQ(reset_subjects(run.report), std::vector<std::string>{});
    // Every value the run set was read again, the accessibility list among them.
    EXPECT_EQ(reboot["values"].size(), run.report["changes"]["values"].size());
    bool list_read = false;
    for (const auto& value : reboot["values"]) {
        EXPECT_EQ(value["before_reboot"], value["after_reboot"]) << value.dump();
        list_read = list_read || value["subject"] == ACCESSIBILITY_LIST;
    }
    EXPECT_TRUE(list_read) << reboot.dump(2);
    EXPECT_EQ(run.report["result"], "success");
    EXPECT_TRUE(contains(run.outcome.err, "✅ Настройки сохранились после перезагрузки: ГУ готово к работе."))
        << run.outcome.err;
    // The values were read again only once the unit's boot was over (its own clock says when).
    const auto mark = nlohmann::json::parse(read_file(unit->state_dir / "boot.json"));
    const double booted_at = mark["completed_at"].get<double>();
    const auto& calls = run.unit.calls;
    const auto first_look = std::find_if(calls.begin(), calls.end(), [](const pellaro_test::JournalRecord& call) {
        return call.words == std::vector<std::string>{"getprop", "sys.boot_completed"};
    });
    ASSERT_NE(first_look, calls.end());
    std::size_t read_after = 0;
    for (auto call = first_look; call != calls.end(); ++call) {
        if (call->words.front() == "getprop") continue;
        EXPECT_GE(call->time, booted_at) << installer::text::join(call->words, " ");
        ++read_after;
    }
    EXPECT_GT(read_after, 0u);
}

TEST(RebootCheck, AUnitThatDoesNotComeBackInTimeEndsNotReadyWithWhatToDo) {
    auto unit = unit_run::start_unit(stock_with({}, restart_traits(20'000)));
    const CheckedRun run = run_checked(*unit, {"--deploy", "--reboot-check"}, "1500");
    EXPECT_NE(run.outcome.exit_status, 0) << run.outcome.err;
    ASSERT_TRUE(run.report.is_object()) << run.outcome.out;
    const auto& reboot = run.report["reboot"];
    EXPECT_TRUE(reboot["restarted"].get<bool>()) << reboot.dump(2);
    EXPECT_TRUE(reboot["back_seconds"].is_null()) << reboot.dump(2);
    EXPECT_EQ(reboot["verdict"], "not ready");
    EXPECT_TRUE(contains(run.outcome.err, "ГУ не вернулось после перезагрузки за 2 с — проверьте питание ГУ"))
        << run.outcome.err;
    EXPECT_TRUE(contains(run.outcome.err, "⏳ ждём")) << run.outcome.err;
    EXPECT_TRUE(contains(run.report["error"].get<std::string>(), "ГУ не вернулось")) << run.report.dump(2);
    // One message says what happened and what to do; no second one tells to run the deployment again.
    EXPECT_FALSE(contains(run.outcome.err, "отключилось")) << run.outcome.err;
    EXPECT_EQ(run.report["result"], "failure");
}

// Several units at once: each is restarted and judged on its own, and only
// the one whose build resets the list fails.
TEST(RebootCheck, EachUnitOfARunOnAllUnitsIsRestartedAndJudgedOnItsOwn) {
    auto units = unit_run::start_units_on_one_server(
        {stock_with({}, restart_traits(300, {ACCESSIBILITY_LIST})), stock_with({}, restart_traits(300))});
    const std::string resetting = units.front()->serial;
    const CheckedRun run = run_checked(*units.back(), {"--deploy", "--all-units", "--reboot-check"});
    EXPECT_EQ(run.outcome.exit_status, 1) << run.outcome.err;
    ASSERT_TRUE(run.document.is_object()) << run.outcome.out;
    ASSERT_EQ(run.document["units"].size(), 2u) << run.outcome.out;
    for (const auto& report : run.document["units"]) {
        const bool resets = report["unit"]["serial"] == resetting;
        ASSERT_TRUE(report.contains("reboot")) << report.dump(2);
        EXPECT_EQ(reset_subjects(report), resets ? std::vector<std::string>{ACCESSIBILITY_LIST} : std::vector<std::string>{})
            << report["reboot"].dump(2);
        EXPECT_TRUE(report["reboot"]["boot_seconds"].is_number()) << report["reboot"].dump(2);
        EXPECT_EQ(report["result"], resets ? "failure" : "success") << report.dump(2);
    }
}

// adb forgets a unit on the network that went away (here: told to while the
// unit is off the bus): the program connects it again and goes on.
TEST(RebootCheck, AUnitOnTheNetworkThatAdbDroppedIsConnectedAgain) {
    auto unit = unit_run::start_unit(stock_with({}, restart_traits(1500)));
    const Kit kit = make_kit(*unit);
    WatchingProgram run(kit, {"--deploy", "--reboot-check"});
    ASSERT_TRUE(run.wait_for("⏳ ждём возвращения ГУ после перезагрузки", 1, std::chrono::seconds(120))) << run.output();
    const auto dropped = pellaro_test::run_adb(*unit, {"disconnect", unit->serial});
    ASSERT_EQ(dropped.exit_status, 0) << dropped.err;
    EXPECT_TRUE(run.wait_for("✅ Настройки сохранились после перезагрузки: ГУ готово к работе.", 1,
                             std::chrono::seconds(60)))
        << run.output();
    EXPECT_TRUE(contains(pellaro_test::run_adb(*unit, {"devices"}).out, unit->serial + "\tdevice"));
}

// The station: a unit's restart inside its run is not taken for a new unit
// plugged in; each unit is run once and judged after its restart.
TEST(RebootCheck, TheStationRunsEachRestartedUnitOnce) {
    auto kept = unit_run::start_unit(stock_with({}, restart_traits(300)));
    auto resetting = unit_run::start_unit(stock_with({}, restart_traits(300, {ACCESSIBILITY_LIST})));
    auto station = unit_run::start_unit({{"extends", "stock"}});
    pellaro_test::run_adb(*station, {"disconnect", station->serial});
    const auto plug = [&](const pellaro_test::SimUnit& unit) { pellaro_test::run_adb(*station, {"connect", unit.serial}); };
    const Kit kit = make_kit(*station);
    WatchingProgram watch(kit, {"--deploy", "--watch", "--reboot-check"});
    ASSERT_TRUE(watch.wait_for("Режим станции")) << watch.output();
    plug(*kept);
    ASSERT_TRUE(watch.wait_for("■ ✅ " + kept->serial, 1, std::chrono::seconds(120))) << watch.output();
    plug(*resetting);
    ASSERT_TRUE(watch.wait_for("■ ❌ " + resetting->serial, 1, std::chrono::seconds(120))) << watch.output();
    EXPECT_EQ(watch.interrupt(), 130);
    const std::string shown = watch.output();
    EXPECT_EQ(watch.count("▶ " + kept->serial), 1) << shown;
    EXPECT_EQ(watch.count("▶ " + resetting->serial), 1) << shown;
    EXPECT_TRUE(contains(shown, ACCESSIBILITY_LIST)) << shown;
}

// A provisioning pass with the check, on a unit a deployment left ready: the
// pass changes nothing that the build resets, and the restart still shows
// the overlay lost, by the readiness rules.
TEST(RebootCheck, AProvisioningPassIsJudgedAfterTheRestartToo) {
    auto unit = unit_run::start_unit(stock_with({}, restart_traits(300, {ACCESSIBILITY_LIST})));
    const Kit kit = make_kit(*unit);
    ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);
    const CheckedRun run = run_checked(*unit, kit, {"--provision", "--reboot-check"});
    EXPECT_NE(run.outcome.exit_status, 0) << run.outcome.err;
    ASSERT_TRUE(run.report.is_object()) << run.outcome.out;
    EXPECT_EQ(run.report["action"], "provision");
    EXPECT_EQ(run.report["reboot"]["verdict"], "not ready") << run.report["reboot"].dump(2);
    EXPECT_TRUE(run.report["reboot"]["boot_seconds"].is_number()) << run.report["reboot"].dump(2);
    EXPECT_TRUE(contains(run.outcome.err, "служба оверлея не включена")) << run.outcome.err;
}

}  // namespace
