// The readiness verdict over what was read of a unit: how heavy each reason
// is, the heaviest deciding, and the ending a deployment or a pass shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/inspect/readiness.h"
#include "installer/inspect/unit_status.h"
#include "tests/support/case_name.h"

namespace {

using installer::Readiness;
using installer::UnitStatus;
using pellaro_test::PrintTo;

installer::VersionInfo at_version(const std::string& package, int code) {
    return {package, code, "1." + std::to_string(code)};
}

UnitStatus unit_ready() {
    UnitStatus status;
    for (const std::string& package : {installer::CORVANE_MAIN_PKG, installer::CORVANE_LINK_PKG}) {
        status.suite.push_back({package, at_version(package, 100), at_version(package, 100)});
    }
    status.overlay_service_enabled = true;
    status.accessibility_enabled = true;
    status.media_listener_enabled = true;
    status.main_wifi_appops = {{"WIFI_SCAN", "ignore"}};
    status.key_appops = {{"SYSTEM_ALERT_WINDOW", "allow"}};
    status.device_provisioned = "1";
    status.geely_device_provisioned = "1";
    return status;
}

struct ReadinessCase {
    std::string name;
    std::function<void(UnitStatus&)> change;
    Readiness readiness;
    std::size_t reasons;
};

class ReadinessRules : public testing::TestWithParam<ReadinessCase> {};

TEST_P(ReadinessRules, TheHeaviestReasonDecides) {
    UnitStatus status = unit_ready();
    GetParam().change(status);
    const auto verdict = installer::judge_readiness(status);
    EXPECT_EQ(verdict.readiness, GetParam().readiness);
    EXPECT_EQ(verdict.reasons.size(), GetParam().reasons);
    for (const auto& reason : verdict.reasons) {
        EXPECT_NE(reason.weight, Readiness::ready);
        EXPECT_FALSE(reason.problem.remedy.empty()) << reason.problem.what;
    }
}

const std::string MAIN_APP = installer::CORVANE_MAIN_PKG;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadinessRules,
    testing::Values(
        ReadinessCase{"everything_holds", [](UnitStatus&) {}, Readiness::ready, 0},
        ReadinessCase{"main_app_missing", [](UnitStatus& s) { s.suite[0].installed.reset(); }, Readiness::not_ready, 1},
        ReadinessCase{"main_app_older_than_the_kit", [](UnitStatus& s) { s.suite[0].installed = at_version(MAIN_APP, 90); },
                      Readiness::not_ready, 1},
        ReadinessCase{"main_app_newer_than_the_kit", [](UnitStatus& s) { s.suite[0].installed = at_version(MAIN_APP, 200); },
                      Readiness::needs_hand, 1},
        ReadinessCase{"no_apk_in_the_kit_to_compare", [](UnitStatus& s) { s.suite[1].kit.reset(); },
                      Readiness::needs_hand, 1},
        ReadinessCase{"overlay_service_not_listed", [](UnitStatus& s) { s.overlay_service_enabled = false; },
                      Readiness::not_ready, 1},
        ReadinessCase{"accessibility_switch_off", [](UnitStatus& s) { s.accessibility_enabled = false; },
                      Readiness::not_ready, 1},
        ReadinessCase{"installed_main_app_without_the_overlay_service", [](UnitStatus& s) {
                          s.overlay_service_enabled = false;
                          s.overlay_service_declared = false;
                      },
                      Readiness::not_ready, 1},
        ReadinessCase{"kit_without_the_apk_of_a_missing_package", [](UnitStatus& s) {
                          s.suite[0].installed.reset();
                          s.suite[0].kit.reset();
                      },
                      Readiness::not_ready, 1},
        ReadinessCase{"wifi_appops_unknown_to_the_build", [](UnitStatus& s) {
                          s.others_with_wifi = {"com.example.maps"};
                          s.wifi_appops_unknown = {"WIFI_SCAN"};
                      },
                      Readiness::needs_hand, 1},
        // Nothing to close: the ops the build lacks cost nothing.
        ReadinessCase{"wifi_appops_unknown_and_no_other_app", [](UnitStatus& s) { s.wifi_appops_unknown = {"WIFI_SCAN"}; },
                      Readiness::ready, 0},
        ReadinessCase{"listener_off", [](UnitStatus& s) { s.media_listener_enabled = false; }, Readiness::needs_hand, 1},
        ReadinessCase{"wifi_open_to_others", [](UnitStatus& s) { s.others_with_wifi = {"com.example.maps"}; },
                      Readiness::needs_hand, 1},
        ReadinessCase{"key_appop_not_allowed", [](UnitStatus& s) { s.key_appops[0].second = "ignore"; },
                      Readiness::needs_hand, 1},
        ReadinessCase{"not_provisioned", [](UnitStatus& s) { s.device_provisioned = "null"; }, Readiness::needs_hand, 1},
        ReadinessCase{"a_hand_and_a_block", [](UnitStatus& s) {
                          s.others_with_wifi = {"com.example.maps"};
                          s.overlay_service_enabled = false;
                      },
                      Readiness::not_ready, 2},
        // A main app that is not there has no app-ops to read: its absence is the one reason of the two.
        ReadinessCase{"appops_of_a_missing_main_app", [](UnitStatus& s) {
                          s.suite[0].installed.reset();
                          s.key_appops[0].second = "unknown";
                      },
                      Readiness::not_ready, 1}),
    [](const testing::TestParamInfo<ReadinessCase>& info) { return info.param.name; });

TEST(ReadinessEnding, ReadyEndsWithTheSuccessLineAloneOtherwiseWithTheMarkAndEveryReason) {
    const std::string done = "Pellaro установлен и настроен.";
    EXPECT_EQ(installer::ending_lines(installer::judge_readiness(unit_ready()), done),
              (std::vector<std::string>{"\n✅ Pellaro установлен и настроен."}));

    UnitStatus open = unit_ready();
    open.others_with_wifi = {"com.example.maps"};
    const auto hand = installer::ending_lines(installer::judge_readiness(open), done);
    ASSERT_EQ(hand.size(), 2u);
    EXPECT_TRUE(hand[0].starts_with("\n⚠️ ")) << hand[0];
    EXPECT_EQ(hand[1], "   • Wi-Fi открыт для других приложений: com.example.maps — запустите --provision (пункт 3 меню)");

    UnitStatus blocked = open;
    blocked.suite[1].installed.reset();
    const auto lines = installer::ending_lines(installer::judge_readiness(blocked), done);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("\n❌ ")) << lines[0];
    for (const auto& line : lines) EXPECT_EQ(line.find(done), std::string::npos) << line;
}

// The status heads a unit by its verdict: ⚠️ for one that works but needs a
// hand, ❌ only for one that is not ready (or was not read).
TEST(StatusHead, TheVerdictNotTheNumberOfReasonsChoosesTheMark) {
    struct Case {
        std::string name;
        std::function<void(UnitStatus&)> change;
        std::string head;
    };
    const std::vector<Case> cases = {
        {"ready", [](UnitStatus&) {}, "✅ готово к работе"},
        {"listener off", [](UnitStatus& s) { s.media_listener_enabled = false; }, "⚠️ нужно вмешательство:"},
        {"Wi-Fi open and not provisioned",
         [](UnitStatus& s) {
             s.others_with_wifi = {"com.example.maps"};
             s.device_provisioned = "0";
         },
         "⚠️ нужно вмешательство:"},
        {"main app missing", [](UnitStatus& s) { s.suite[0].installed.reset(); }, "❌ не готово:"},
        {"a hand and a block",
         [](UnitStatus& s) {
             s.others_with_wifi = {"com.example.maps"};
             s.accessibility_enabled = false;
         },
         "❌ не готово:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitStatus status = unit_ready();
        c.change(status);
        const auto entry = installer::status_entry({"R1", "device", "HU"}, status);
        const auto lines = installer::status_lines(entry);
        const auto head = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("✅ ") || line.starts_with("⚠️ ") || line.starts_with("❌ ");
        });
        ASSERT_NE(head, lines.end());
        EXPECT_EQ(*head, c.head);
        EXPECT_EQ(static_cast<std::size_t>(lines.end() - head), 1 + entry.not_ready.size());
    }
    // A unit adb lists but that was not read is not ready.
    const auto unread = installer::status_lines(installer::status_entry({"R2", "unauthorized", ""}, std::nullopt));
    ASSERT_FALSE(unread.empty());
    EXPECT_EQ(unread.front(), "❌ не готово:");
}

}  // namespace
