// The check after a restart, through the real program and adb against the
// simulated unit: a unit whose build puts the accessibility list back on every
// boot, a stock unit that keeps everything, and a unit that does not come
// back within the wait.
#include <gtest/gtest.h>

#include <stdlib.h>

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

// A short restart: the unit is off the bus `off_bus_ms`, then boots for 400 ms.
nlohmann::json restart_traits(int off_bus_ms, const nlohmann::json& resets = nlohmann::json::array()) {
    return {{"reboot", {{"off_bus_ms", off_bus_ms}, {"boot_ms", 400}}}, {"resets_on_boot", resets}};
}

struct CheckedRun {
    platform::ProcessOutcome outcome;
    nlohmann::json report;  // the one unit's report of the --json document
    unit_run::UnitRun unit;
};

// The program with the options and --json; `limit_ms` bounds the wait for the
// unit (none: the program's own bound).
CheckedRun run_checked(const pellaro_test::SimUnit& unit, const std::vector<std::string>& options,
                       const char* limit_ms = nullptr) {
    const Kit kit = make_kit(unit);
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
    const auto document = nlohmann::json::parse(run.outcome.out, nullptr, false);
    if (document.is_object() && document["units"].size() == 1) run.report = document["units"][0];
    return run;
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
    auto unit = unit_run::start_unit(stock_with({}, restart_traits(300)));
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
    // The boot was waited for: the unit was asked whether it had finished.
    EXPECT_FALSE(unit_run::calls_starting(run.unit.calls, {"getprop", "sys.boot_completed"}).empty());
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
}

}  // namespace
