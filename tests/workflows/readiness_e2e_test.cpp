// How a deployment ends on simulated units that it cannot make ready, and the
// status of a ready and a fresh unit side by side: the final line, the exit
// code, the report's result and the status after it say the same.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::find_line;
using unit_run::find_prefix;

nlohmann::json newest_report_of(const Kit& kit, const std::string& action) {
    std::ifstream in(pellaro_test::newest_report(kit.deploy / "logs", action));
    return nlohmann::json::parse(in, nullptr, false);
}

constexpr const char* SUCCESS_LINE = "✅ Pellaro установлен и настроен.";

// A build that lacks the Wi-Fi app-ops its release has: the deployment does
// its work, but the other apps' Wi-Fi cannot be closed.
TEST(ReadinessEnding, DeploymentThatCannotCloseTheWifiSaysSoAndAgreesWithTheStatusAfterIt) {
    auto unit = unit_run::start_unit(stock_with({}, {{"missing_app_ops", {"RUN_ANY_IN_BACKGROUND", "WIFI_SCAN"}}}));
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    const std::string shown = joined(run.unit.lines);
    EXPECT_EQ(run.exit_code, 1) << shown << run.err;
    EXPECT_EQ(find_line(run.unit.lines, SUCCESS_LINE), -1) << shown;
    const int ending = find_prefix(run.unit.lines, "⚠️ Работа выполнена, но ГУ не готово к работе");
    ASSERT_GE(ending, 0) << shown;
    ASSERT_LT(static_cast<std::size_t>(ending + 1), run.unit.lines.size());
    const std::string reason_line = run.unit.lines[static_cast<std::size_t>(ending + 1)];
    EXPECT_TRUE(reason_line.starts_with("   • Wi-Fi открыт для других приложений: ")) << shown;
    EXPECT_TRUE(installer::text::contains(reason_line, " — ")) << reason_line;  // what to do

    const nlohmann::json report = newest_report_of(kit, "deploy");
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["result"], "needs attention") << report.dump(2);
    EXPECT_TRUE(installer::text::contains(run.err, "ГУ не готово к работе: Wi-Fi открыт для других приложений")) << run.err;

    // The status after it names the same reason, in the same words.
    const ProgramRun status = run_program(*unit, kit, "", {"--status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_GE(find_line(status.unit.lines, reason_line), 0) << joined(status.unit.lines);
    EXPECT_EQ(find_line(status.unit.lines, "✅ готово к работе"), -1) << joined(status.unit.lines);
    EXPECT_EQ(newest_report_of(kit, "status")["result"], "needs attention");
}

// The deployment on a unit it can make ready ends with the success line alone.
TEST(ReadinessEnding, DeploymentThatLeavesTheUnitReadyEndsWithTheSuccessLine) {
    auto unit = unit_run::start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    EXPECT_EQ(run.exit_code, 0) << joined(run.unit.lines) << run.err;
    EXPECT_GE(find_line(run.unit.lines, SUCCESS_LINE), 0) << joined(run.unit.lines);
    EXPECT_EQ(find_prefix(run.unit.lines, "⚠️ Работа выполнена"), -1) << joined(run.unit.lines);
    EXPECT_EQ(newest_report_of(kit, "deploy")["result"], "success");
}

// One unit deployed, one fresh: the board, the table and the count say
// which one is ready; nothing says "готово" of the fresh one.
TEST(ReadinessBoard, StatusOfAReadyAndAFreshUnitCountsOnlyTheReadyOne) {
    auto units = unit_run::start_units_on_one_server({stock_with({}), stock_with({})});
    const auto& ready = *units[0];
    const auto& fresh = *units[1];
    const Kit kit = make_kit(fresh);
    ASSERT_EQ(run_program(fresh, kit, "", {"--deploy", "--serial", ready.serial}).exit_code, 0);

    const ProgramRun run = run_program(fresh, kit, "", {"--status", "--all-units"});
    const std::string shown = joined(run.unit.lines);
    EXPECT_EQ(run.exit_code, 0) << shown << run.err;
    EXPECT_GE(find_prefix(run.unit.lines, "■ ✅ " + ready.serial + ": готово"), 0) << shown;
    EXPECT_GE(find_prefix(run.unit.lines, "■ ⚠️ " + fresh.serial + ": нужно вмешательство"), 0) << shown;
    EXPECT_GE(find_prefix(run.unit.lines, "📊 Итог по устройствам: готово к работе 1 из 2"), 0) << shown;
    EXPECT_GE(find_line(run.unit.lines, "📋 Готовы к работе: 1 из 2"), 0) << shown;
    for (const auto& line : run.unit.lines) {
        if (!installer::text::contains(line, fresh.serial)) continue;
        EXPECT_FALSE(installer::text::contains(line, "готово") && !installer::text::contains(line, "не готово")) << line;
    }
}

}  // namespace
