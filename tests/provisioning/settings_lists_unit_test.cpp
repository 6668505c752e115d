// Secure-settings component lists on the simulated unit: the overlay service's
// enable-and-verify, and listener lists merged with other apps' entries.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/suite_grants.h"
#include "tests/support/unit_run.h"

namespace unit_run {
namespace {

using installer::CORVANE_FLOATING_OVERLAY_ACCESSIBILITY;
using installer::CORVANE_MAIN_PKG;

// The class sits under com.corvane.hu while the cases' short form starts from com.corvane.client,
// so a leading-dot entry can never name it and the full class name has to be declared.
const std::string OVERLAY_CLASS = "com.corvane.hu.service.FloatingOverlayAccessibilityService";
// Stands for another app's service that is already enabled; every expected list that starts with
// it checks that enabling the overlay doesn't switch that service off.
const std::string TTS = "com.zeta.tts/com.zeta.tts.Reader";

struct OverlayCase {
    std::string label;
    bool main_installed;
    bool declares_service;
    std::string enabled_before;  // empty: the setting is not set on the unit
    bool accessibility_sticks;
    bool verdict;
    std::string line;
    std::string enabled_after;  // "" when nothing may be written
    std::string switch_before = "0";  // accessibility_enabled on the unit
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// OverlayCase; without it a failing case is shown as raw bytes.
void PrintTo(const OverlayCase& c, std::ostream* out) { *out << c.label; }

class OverlayAccess : public testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayAccess, EnablesAndReadsBack) {
    const OverlayCase& c = GetParam();
    std::vector<AppSpec> apps;
    if (c.main_installed) {
        apps.push_back({CORVANE_MAIN_PKG, {}, c.declares_service ? std::vector<std::string>{OVERLAY_CLASS}
                                                                 : std::vector<std::string>{}, {}});
    }
    nlohmann::json secure = {{"accessibility_enabled", c.switch_before}};
    secure["enabled_accessibility_services"] = c.enabled_before.empty() ? nlohmann::json(nullptr)
                                                                        : nlohmann::json(c.enabled_before);
    const auto unit = start_unit(unit_profile(apps, secure, {{"accessibility_enabled_sticks", c.accessibility_sticks}}));

    bool verdict = !c.verdict;
    const UnitRun run = run_on_unit(*unit, [&] { verdict = installer::ensure_corvane_floating_overlay_access(unit_run::unit_session()); });

    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(run.lines, std::vector<std::string>{c.line});
    const auto puts = calls_starting(run.calls, {"settings", "put"});
    if (c.enabled_after.empty()) {
        EXPECT_TRUE(puts.empty());
        EXPECT_EQ(secure_setting(run.state, "accessibility_enabled"), c.switch_before);
        return;
    }
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].words, (std::vector<std::string>{"settings", "put", "secure", "enabled_accessibility_services",
                                                       c.enabled_after}));
    EXPECT_EQ(puts[1].words, (std::vector<std::string>{"settings", "put", "secure", "accessibility_enabled", "1"}));
    EXPECT_EQ(secure_setting(run.state, "enabled_accessibility_services"), c.enabled_after);
}

const std::string OVERLAY = CORVANE_FLOATING_OVERLAY_ACCESSIBILITY;

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayAccess,
    testing::Values(
        // Listed and on (on a unit that turns the switch off whenever it is
        // written, too: switched on by hand): nothing is written.
        OverlayCase{"ListedAndOn", true, true, TTS + ":" + OVERLAY, true, true,
                    "   floating overlay accessibility: enabled and verified", "", "1"},
        OverlayCase{"SwitchedOnByHandOnAUnitThatDoesNotKeepIt", true, true, OVERLAY, false, true,
                    "   floating overlay accessibility: enabled and verified", "", "1"},
        // On, but the list lacks the service (another app's switch): both are written.
        OverlayCase{"OnButNotListed", true, true, TTS, true, true,
                    "   floating overlay accessibility: enabled and verified", TTS + ":" + OVERLAY, "1"},
        // Listed but off (after another app's entry): both are written, the list
        // unchanged, in its order.
        OverlayCase{"ListedButOff", true, true, TTS + ":" + OVERLAY, true, true,
                    "   floating overlay accessibility: enabled and verified", TTS + ":" + OVERLAY},
        OverlayCase{"Enabled", true, true, " " + TTS + "::null ", true, true,
                    "   floating overlay accessibility: enabled and verified", TTS + ":" + OVERLAY},
        OverlayCase{"UnsetList", true, true, "", true, true,
                    "   floating overlay accessibility: enabled and verified", OVERLAY},
        // A short entry expands to com.corvane.client.hu..., which is another class.
        OverlayCase{"ShortFormOfAnotherClass", true, true, "com.corvane.client/.hu.service.X", true, true,
                    "   floating overlay accessibility: enabled and verified",
                    "com.corvane.client/.hu.service.X:" + OVERLAY},
        OverlayCase{"AccessibilityFallsBackToZero", true, true, TTS, false, false,
                    "   [ERROR] floating overlay accessibility: read-back mismatch", TTS + ":" + OVERLAY},
        OverlayCase{"ServiceMissingFromApk", true, false, TTS, true, false,
                    "   [ERROR] floating overlay access: service is missing from installed APK", ""},
        OverlayCase{"MainAppNotInstalled", false, false, TTS, true, false,
                    "   [ERROR] floating overlay access: Pellaro package is not installed", ""}),
    [](const testing::TestParamInfo<OverlayCase>& info) { return info.param.label; });

// A unit that has dropped off the bus is not taken for one without the app.
TEST(OverlayAccessOnAGoneUnit, SaysTheUnitDidNotAnswer) {
    // The profile does contain the app and its service, so a line saying that either is absent
    // would be a wrong diagnosis.
    const auto unit = start_unit(unit_profile({{CORVANE_MAIN_PKG, {}, {OVERLAY_CLASS}, {}}},
                                              nlohmann::json::object(), {{"drop_after_commands", 0}}));
    // Starts true so that the false checked below has to come from the call.
    bool verdict = true;
    const UnitRun run = run_on_unit(*unit, [&] { verdict = installer::ensure_corvane_floating_overlay_access(unit_run::unit_session()); });
    EXPECT_FALSE(verdict);
    EXPECT_EQ(run.lines, std::vector<std::string>{"   [ERROR] floating overlay access: head unit did not answer"});
    EXPECT_TRUE(calls_starting(run.calls, {"settings", "put"}).empty());
}

// Unlike the overlay list, which keeps its order, this one comes back sorted.
TEST(NotificationListeners, MergedWithOtherAppsAndSorted) {
    const std::string ours = "com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener";
    const auto unit = start_unit(unit_profile(
        {}, {{"enabled_notification_listeners", "org.zulu/org.zulu.L:com.alpha/.Listener"}}));
    // The empty name must be skipped; joined in, it would leave a stray separator in the stored
    // list.
    const UnitRun run = run_on_unit(*unit, [&] { installer::ensure_notification_listeners(unit_run::unit_session(), {"", ours}); });

    EXPECT_TRUE(run.lines.empty());
    // One merge write, then one more from the single listener's own enable step.
    const auto puts = calls_starting(run.calls, {"settings", "put", "secure", "enabled_notification_listeners"});
    ASSERT_EQ(puts.size(), 2u);
    // Plain string order: com.alpha comes before com.corvane, and org.zulu moves from first to
    // last.
    const std::string merged = "com.alpha/.Listener:" + ours + ":org.zulu/org.zulu.L";
    // Both writes must carry the whole list, since a put replaces the value and writing one
    // component alone would drop the other apps' listeners.
    for (const auto& put : puts) EXPECT_EQ(put.words.back(), merged);
    EXPECT_EQ(calls_starting(run.calls, {"cmd", "notification", "allow_listener"}).size(), 3u);
    EXPECT_EQ(secure_setting(run.state, "enabled_notification_listeners"), merged);
}

TEST(NotificationListeners, UnsetListHoldsTheComponentAlone) {
    // An unset setting reads back as the word null, which must not end up in the list as an entry.
    const auto unit = start_unit(unit_profile({}, {{"enabled_notification_listeners", nullptr}}));
    bool allowed = false;
    const UnitRun run = run_on_unit(*unit, [&] { allowed = installer::enable_notification_listener(unit_run::unit_session(), "a.b/a.b.C"); });
    EXPECT_TRUE(allowed);
    const auto puts = calls_starting(run.calls, {"settings", "put", "secure", "enabled_notification_listeners"});
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].words.back(), "a.b/a.b.C");
}

TEST(KeyAppOps, AnOpNeverSetReadsAsTheDefaultTheUnitNames) {
    const auto unit = start_unit(unit_profile({}));
    // The stock navigator holds SYSTEM_ALERT_WINDOW; it has never had GET_USAGE_STATS set:
    // the unit answers "No operations." and "Default mode: default".
    const UnitRun run = run_on_unit(*unit, [] {
        installer::print_key_appops_status(unit_run::unit_session(), "com.mapline.navigator", installer::CORVANE_KEY_APPOPS);
    });
    EXPECT_EQ(run.lines, std::vector<std::string>{"   • key appops: SYSTEM_ALERT_WINDOW=allow | "
                                                  "REQUEST_INSTALL_PACKAGES=default (default) | GET_USAGE_STATS=default (default)"});
}

}  // namespace
}  // namespace unit_run
