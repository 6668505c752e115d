// Menu entries 1 and 3 through the real program and adb on units that print
// what Android 9, 10, 11 and 12 print: services only in the package report's
// resolver table (a class inside its package printed short), and the activity
// manager's "already running" warnings.
#include <algorithm>

#include <gtest/gtest.h>

#include "installer/common.h"
#include "installer/text.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::calls_starting;
using unit_run::find_line;
using unit_run::secure_setting;
using unit_run::start_unit;

const std::string NAV = "com.example.nav";
const std::string NAV_A11Y = NAV + "/" + NAV + ".NavA11yService";
const std::string NAV_LISTENER = NAV + "/" + NAV + ".alerts.NavListener";

// The release's unit with a third-party app whose accessibility service and
// notification listener lie inside its package, and list entries of other
// apps (one of them the app's own service written short) already enabled.
nlohmann::json release_unit(int release) {
    unit_run::AppSpec nav{NAV, {"android.permission.INTERNET"}, {".NavA11yService"}, {".alerts.NavListener"}};
    return {{"extends", "android" + std::to_string(release)},
            {"packages", {{NAV, unit_run::app_entry(nav)}}},
            {"settings",
             {{"secure",
               {{"enabled_accessibility_services", "com.vendor.voice/.VoiceA11y:com.example.nav/.NavA11yService"},
                {"enabled_notification_listeners", "com.vendor.gone/com.vendor.gone.Listener"}}}}}};
}

std::vector<std::string> entries(const std::string& list) {
    std::vector<std::string> parts;
    for (const auto part : installer::text::split(list, ':')) parts.emplace_back(part);
    return parts;
}

bool holds(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

class ReleaseUnit : public testing::TestWithParam<int> {};

TEST_P(ReleaseUnit, DeploymentThenFullPassEnableEveryAppsServicesAndKeepOtherEntries) {
    auto unit = start_unit(release_unit(GetParam()));
    const Kit kit = make_kit(*unit);

    const ProgramRun deployment = run_program(*unit, kit, "1\nq\n");
    EXPECT_EQ(deployment.exit_code, 0);
    const std::string deployed = installer::text::join(deployment.unit.lines, "\n");
    EXPECT_NE(find_line(deployment.unit.lines, "✅ Pellaro установлен и настроен."), -1) << deployed;
    EXPECT_NE(find_line(deployment.unit.lines, "   ✓ Corvane запущен: " + MAIN_ACTIVITY), -1) << deployed;

    const ProgramRun run = run_program(*unit, kit, "3\nq\n");
    EXPECT_EQ(run.exit_code, 0);
    const auto& lines = run.unit.lines;
    const std::string all = installer::text::join(lines, "\n");
    // Listed already (written short) with the switch on: said so, nothing written.
    EXPECT_NE(find_line(lines, "   • Сервисы доступности уже включены: " + NAV_A11Y), -1) << all;
    EXPECT_NE(find_line(lines, "   notification listeners enabled: " + NAV_LISTENER), -1) << all;
    // Install permissions are reported as given, not sent to pm grant.
    EXPECT_NE(find_line(lines, "     ✓ android.permission.INTERNET (при установке)"), -1) << all;
    for (const auto& call : calls_starting(run.unit.calls, {"pm", "grant", NAV})) {
        EXPECT_NE(call.words.back(), "android.permission.INTERNET");
    }

    const auto services = entries(secure_setting(run.unit.state, "enabled_accessibility_services"));
    EXPECT_TRUE(holds(services, installer::CORVANE_FLOATING_OVERLAY_ACCESSIBILITY)) << testing::PrintToString(services);
    EXPECT_TRUE(holds(services, "com.vendor.voice/.VoiceA11y"));
    // The app's service was already there, written short: it is not added again.
    EXPECT_TRUE(holds(services, "com.example.nav/.NavA11yService"));
    EXPECT_FALSE(holds(services, NAV_A11Y)) << testing::PrintToString(services);
    EXPECT_TRUE(holds(services, "com.soundwave.player/com.soundwave.player.control.SteeringKeysService"));
    EXPECT_EQ(services.size(), 4u) << testing::PrintToString(services);

    const auto listeners = entries(secure_setting(run.unit.state, "enabled_notification_listeners"));
    for (const std::string& listener :
         {NAV_LISTENER, installer::CORVANE_NOTIFICATION_LISTENER, std::string("com.vendor.gone/com.vendor.gone.Listener"),
          std::string("com.mapline.navigator/com.mapline.navigator.notify.TripNotificationListener")}) {
        EXPECT_TRUE(holds(listeners, listener)) << listener << " in " << testing::PrintToString(listeners);
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, ReleaseUnit, testing::Values(9, 10, 11, 12),
                         [](const auto& info) { return "Android" + std::to_string(info.param); });

// An update keeps the suite's task: the activity manager brings it to the
// front and says so. That is a start; nothing else is started over it.
TEST(ReleaseUnitRestart, SecondDeploymentOverARunningSuiteStartsNothingElse) {
    auto unit = start_unit({{"extends", "android12"}});
    Kit kit = make_kit(*unit);
    const ProgramRun first = run_program(*unit, kit, "1\nq\n");
    ASSERT_NE(find_line(first.unit.lines, "   ✓ Corvane запущен: " + MAIN_ACTIVITY), -1)
        << installer::text::join(first.unit.lines, "\n");

    build_apk(corvane_main_spec(101), kit.main_apk);
    build_apk(corvane_link_spec(101), kit.link_apk);
    const ProgramRun second = run_program(*unit, kit, "1\nq\n");
    EXPECT_NE(find_line(second.unit.lines, "   ✓ Corvane запущен: " + MAIN_ACTIVITY), -1)
        << installer::text::join(second.unit.lines, "\n");
    const auto starts = calls_starting(second.unit.calls, {"am", "start", "-n"});
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].words.back(), MAIN_ACTIVITY);
    EXPECT_TRUE(calls_starting(second.unit.calls, {"monkey"}).empty());
    EXPECT_EQ(second.unit.state["packages"][installer::CORVANE_MAIN_PKG]["version_code"], 101);
}

}  // namespace
