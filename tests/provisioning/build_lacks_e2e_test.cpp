// Deployments on simulated vendor builds that lack what their release has:
// the app-ops that close Wi-Fi, the notification service for cmd. What the
// build lacks is counted apart and shown with what it costs; the lockdown
// counts only the apps it closed; identical refusals are one line with a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using installer::text::contains;
using unit_run::find_line;
using unit_run::find_prefix;

nlohmann::json deploy_report(const Kit& kit) {
    std::ifstream in(pellaro_test::newest_report(kit.deploy / "logs", "deploy"));
    return nlohmann::json::parse(in, nullptr, false);
}

std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (contains(line, part)) found.push_back(line);
    }
    return found;
}

constexpr const char* SUCCESS_LINE = "✅ Pellaro установлен и настроен.";

// A build without the app-ops WIFI_SCAN and RUN_ANY_IN_BACKGROUND that its
// release (API 30) has: the lockdown closes none of the other apps and says
// why, the run does not end as a success, and the refusals are not filed as
// expected ones.
TEST(BuildLacks, WifiOpsTheReleaseHasCostTheLockdownAndAreNotExpectedRefusals) {
    auto unit = unit_run::start_unit(stock_with({}, {{"missing_app_ops", {"RUN_ANY_IN_BACKGROUND", "WIFI_SCAN"}}}));
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    const std::string shown = joined(run.unit.lines);
    EXPECT_NE(run.exit_code, 0) << shown;
    EXPECT_EQ(find_line(run.unit.lines, SUCCESS_LINE), -1) << shown;

    // Only the apps closed count; the shortfall says how many and why.
    EXPECT_GE(find_prefix(run.unit.lines, "   • Wi-Fi lockdown: Corvane allowed=1, user packages blocked=0,"), 0) << shown;
    const auto shortfall = lines_with(run.unit.lines, "Wi-Fi lockdown: не закрыто приложений");
    ASSERT_EQ(shortfall.size(), 1u) << shown;
    EXPECT_TRUE(contains(shortfall[0], "не закрыто приложений 4 из 4 — сборка не знает app-op WIFI_SCAN")) << shortfall[0];

    // Counted apart, each group with what it costs.
    EXPECT_EQ(lines_with(run.unit.lines, "ожидаемых отказов").size(), 1u) << shown;
    EXPECT_EQ(lines_with(run.unit.lines, ", не поддержано сборкой ").size(), 1u) << shown;
    // Every form and package of one op is one line.
    const auto wifi_lines = lines_with(run.unit.lines, "Error: Unknown operation string: WIFI_SCAN (×");
    ASSERT_EQ(wifi_lines.size(), 1u) << shown;
    EXPECT_TRUE(contains(wifi_lines[0], "→ права на Wi‑Fi не закрыть для других приложений")) << wifi_lines[0];

    const nlohmann::json report = deploy_report(kit);
    ASSERT_TRUE(report.is_object());
    EXPECT_NE(report["result"], "success");
    const auto& grants = report["grants"];
    int counted = 0;
    for (const auto& lack : grants["lacks"]) counted += lack["count"].get<int>();
    EXPECT_GT(grants["lacking"].get<int>(), 0) << grants.dump(2);
    EXPECT_EQ(counted, grants["lacking"].get<int>()) << grants.dump(2);
    for (const auto& refusal : grants["refusals"]) {
        EXPECT_FALSE(contains(refusal["reason"].get<std::string>(), "WIFI_SCAN")) << refusal.dump();
        EXPECT_FALSE(contains(refusal["reason"].get<std::string>(), "RUN_ANY_IN_BACKGROUND")) << refusal.dump();
    }
    EXPECT_TRUE(std::any_of(report["warnings"].begin(), report["warnings"].end(), [](const nlohmann::json& warning) {
        return contains(warning.get<std::string>(), "не закрыто приложений 4 из 4");
    })) << report["warnings"].dump(2);
}

// The plan says the same of what the build lacks as the run's record, with its cost.
TEST(BuildLacks, ThePlanNamesWhatTheBuildLacksAndItsCost) {
    auto unit = unit_run::start_unit(stock_with({}, {{"missing_app_ops", {"WIFI_SCAN"}}}));
    const Kit kit = make_kit(*unit);
    const ProgramRun plan = run_program(*unit, kit, "", {"--deploy", "--plan"});
    const auto lacking = lines_with(plan.unit.lines, "сборка не знает app-op WIFI_SCAN, хотя эта версия Android его "
                                                     "знает → права на Wi‑Fi не закрыть для других приложений");
    EXPECT_FALSE(lacking.empty()) << joined(plan.unit.lines);
    EXPECT_TRUE(lines_with(plan.unit.lines, "операции WIFI_SCAN нет в этой версии Android").empty())
        << joined(plan.unit.lines);
}

// The same op missing on a release that never had it is an expected refusal:
// Android 10 has no MANAGE_EXTERNAL_STORAGE (Android 11 added it).
TEST(BuildLacks, AnOpOfALaterReleaseStaysAnExpectedRefusal) {
    auto unit = unit_run::start_unit({{"extends", "android10"}});
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    EXPECT_EQ(run.exit_code, 0) << joined(run.unit.lines) << run.err;
    EXPECT_GE(find_line(run.unit.lines, SUCCESS_LINE), 0) << joined(run.unit.lines);
    EXPECT_TRUE(lines_with(run.unit.lines, "не поддержано сборкой").empty()) << joined(run.unit.lines);
    const nlohmann::json report = deploy_report(kit);
    const auto& grants = report["grants"];
    EXPECT_EQ(grants["lacking"], 0) << grants.dump(2);
    EXPECT_TRUE(std::any_of(grants["refusals"].begin(), grants["refusals"].end(), [](const nlohmann::json& refusal) {
        return contains(refusal["reason"].get<std::string>(), "MANAGE_EXTERNAL_STORAGE");
    })) << grants.dump(2);
}

// A build without the notification service for cmd: the listeners are put
// on the list in settings, and the nine identical refusals of cmd are one
// line with their count and cost, one entry in the report.
TEST(BuildLacks, IdenticalRefusalsOfTheNotificationServiceAreOneLineWithACount) {
    auto unit = unit_run::start_unit(stock_with({}, {{"missing_services", {"notification"}}}));
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    const std::string shown = joined(run.unit.lines);
    const std::string refusal = "settings secure enabled_notification_listeners — cmd: Can't find service: notification";
    const auto lines = lines_with(run.unit.lines, refusal);
    ASSERT_EQ(lines.size(), 1u) << shown;
    EXPECT_EQ(lines[0], "   ✗ не выполнено: " + refusal +
                            " (×9) → слушатель уведомлений не разрешить через cmd (только списком в settings)");
    EXPECT_GE(find_prefix(run.unit.lines, "🧾 Записи на ГУ: "), 0) << shown;
    EXPECT_TRUE(contains(shown, ", ошибок 0, не поддержано сборкой 9")) << shown;

    const nlohmann::json report = deploy_report(kit);
    const auto& grants = report["grants"];
    EXPECT_EQ(grants["failures"], nlohmann::json::array()) << grants.dump(2);
    ASSERT_EQ(grants["lacks"].size(), 1u) << grants.dump(2);
    EXPECT_EQ(grants["lacks"][0]["count"], 9);
    EXPECT_EQ(grants["lacks"][0]["package"], nullptr);
    EXPECT_EQ(grants["lacking"], 9);
}

}  // namespace
