// The check after a restart without a unit: which values the restart put
// back, the verdict it leaves and the reason of a unit that did not come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "installer/inspect/reboot_check.h"
#include "installer/text.h"

namespace {

using installer::ChangedValue;
using installer::ChangeSubject;
using installer::Readiness;
using installer::ReadinessReason;
using installer::ReadinessVerdict;
using installer::RebootValue;
using installer::SubjectKind;
using installer::text::contains;

// The namespace and name surface in the subject text the tests expect, joined by a space:
// setting("global", "wifi_on") is expected back as "global wifi_on". The last two fields stay
// empty for a setting.
ChangeSubject setting(const std::string& name_space, const std::string& name) {
    return {SubjectKind::setting, name_space, name, "", ""};
}

// The op goes into the third field, where a setting holds its name, and the package into the
// fourth. The expected text has them the other way round, after a fixed word: "appops
// com.corvane.client SYSTEM_ALERT_WINDOW".
ChangeSubject appop(const std::string& package, const std::string& op) {
    return {SubjectKind::appop, "", op, package, ""};
}

// The second field is the same "0" for every value, so the cases differ only by subject, `after`
// and `written`. An empty `after` stands for a value that could not be read, which is not the same
// as the text "null".
ChangedValue value(ChangeSubject subject, std::optional<std::string> after, bool written = true) {
    return {std::move(subject), "0", std::move(after), written};
}

TEST(RebootValues, AValueReadBothTimesWithAnotherValueAfterIsReset) {
    const auto list = setting("secure", "enabled_accessibility_services");
    const auto op = appop("com.corvane.client", "SYSTEM_ALERT_WINDOW");
    const auto wifi = setting("global", "wifi_on");
    const auto refused = setting("system", "x");
    struct Case {
        const char* name;
        std::vector<ChangedValue> before;
        std::vector<ChangedValue> after;
        std::vector<RebootValue> expected;
    };
    // A value counts as reset only when both reads gave a value and the two differ: "a:b" then "b"
    // is a reset, while "allow" then nothing is not, because there is nothing to compare. In "by
    // subject" the list goes from "a" to the text "null", which was read and so is a reset. In
    // "refused" the unwritten value goes from "1" to "2" and still yields no entry at all.
    const Case cases[] = {
        {"kept", {value(list, "a:b")}, {value(list, "a:b")},
         {{"secure enabled_accessibility_services", "a:b", "a:b", false}}},
        {"put back", {value(list, "a:b")}, {value(list, "b")},
         {{"secure enabled_accessibility_services", "a:b", "b", true}}},
        {"not read after", {value(op, "allow")}, {value(op, std::nullopt)},
         {{"appops com.corvane.client SYSTEM_ALERT_WINDOW", "allow", std::nullopt, false}}},
        {"not read before", {value(op, std::nullopt)}, {value(op, "default")},
         {{"appops com.corvane.client SYSTEM_ALERT_WINDOW", std::nullopt, "default", false}}},
        {"missing after", {value(wifi, "1")}, {}, {{"global wifi_on", "1", std::nullopt, false}}},
        // Matched by subject, in the order of the reads before.
        {"by subject",
         {value(wifi, "1"), value(list, "a")},
         {value(list, "null"), value(wifi, "1")},
         {{"global wifi_on", "1", "1", false}, {"secure enabled_accessibility_services", "a", "null", true}}},
        // A value every write to which was refused was not set by the run.
        {"refused", {value(refused, "1", false), value(wifi, "1")}, {value(refused, "2", false), value(wifi, "0")},
         {{"global wifi_on", "1", "0", true}}},
    };
    for (const auto& c : cases) {
        const auto values = installer::values_across_reboot(c.before, c.after);
        // The loop below indexes `expected` by the size of `values`, so a different size has to
        // end the test here.
        ASSERT_EQ(values.size(), c.expected.size()) << c.name;
        // Comparing by index also pins the order, which is that of the `before` list.
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].subject, c.expected[i].subject) << c.name;
            EXPECT_EQ(values[i].before_reboot, c.expected[i].before_reboot) << c.name;
            EXPECT_EQ(values[i].after_reboot, c.expected[i].after_reboot) << c.name;
            EXPECT_EQ(values[i].reset, c.expected[i].reset) << c.name;
        }
    }
}

ReadinessReason reason(const std::string& what, Readiness weight) { return {{what, "запустите --deploy"}, weight}; }

ReadinessVerdict verdict_of(std::vector<ReadinessReason> reasons) {
    ReadinessVerdict verdict;
    // std::max compares the enumerators by their numeric order, so this relies on a heavier
    // Readiness having the larger value. With no reasons the verdict keeps its default readiness.
    for (const auto& one : reasons) verdict.readiness = std::max(verdict.readiness, one.weight);
    // The move comes after the loop, which still needs the reasons to find the heaviest weight.
    verdict.reasons = std::move(reasons);
    return verdict;
}

TEST(RebootVerdict, EachResetValueWeighsAsTheHeaviestReasonTheRestartBrought) {
    const RebootValue list_reset{"secure enabled_accessibility_services", "a:b", "b", true};
    const RebootValue kept{"global wifi_on", "1", "1", false};
    const auto overlay_off = reason("служба оверлея не включена", Readiness::not_ready);
    const auto listener_off = reason("слушатель уведомлений Corvane не включён", Readiness::needs_hand);
    struct Case {
        const char* name;
        ReadinessVerdict before;
        ReadinessVerdict after;
        std::vector<RebootValue> values;
        Readiness readiness;
        std::size_t reasons;
        std::optional<Readiness> reset_weight;  // the last reason's, when a value was reset
    };
    // A reset value adds one reason, at least needs_hand and raised to the heaviest reason found
    // only after the restart. With the overlay reason new, the reset weighs not_ready and there
    // are 2 reasons. In "known before" the same overlay reason is on both sides, so the reset
    // drops to needs_hand while the whole verdict stays not_ready.
    const Case cases[] = {
        {"nothing changed", {}, {}, {kept}, Readiness::ready, 0, std::nullopt},
        {"the overlay went off", {}, verdict_of({overlay_off}), {list_reset, kept}, Readiness::not_ready, 2,
         Readiness::not_ready},
        {"a value no rule reads", {}, {}, {list_reset}, Readiness::needs_hand, 1, Readiness::needs_hand},
        // A reason the unit had before the restart was not brought by it.
        {"known before", verdict_of({overlay_off}), verdict_of({overlay_off}), {list_reset}, Readiness::not_ready, 2,
         Readiness::needs_hand},
        {"a lighter reason brought", {}, verdict_of({listener_off}), {list_reset}, Readiness::needs_hand, 2,
         Readiness::needs_hand},
        {"reasons without a reset", {}, verdict_of({listener_off}), {kept}, Readiness::needs_hand, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto verdict = installer::verdict_after_reboot(c.before, c.after, c.values);
        EXPECT_EQ(verdict.readiness, c.readiness) << c.name;
        // Each case with a reset_weight expects at least one reason, so a matching count also
        // guarantees that back() below has an element.
        ASSERT_EQ(verdict.reasons.size(), c.reasons) << c.name;
        if (!c.reset_weight) continue;
        // The reason for the reset value is expected after those the verdict already had.
        const auto& last = verdict.reasons.back();
        EXPECT_EQ(last.weight, *c.reset_weight) << c.name;
        EXPECT_TRUE(contains(last.problem.what, "сброшено secure enabled_accessibility_services")) << c.name;
        // Every case that gets this far resets list_reset, which is why its subject can be fixed
        // here and in the text above. A case with another reset value would need its own subject.
        EXPECT_EQ(last.problem.remedy, installer::reset_remedy(list_reset.subject)) << c.name;
    }
}

TEST(RebootVerdict, TheOverlayListsResetTellWhatTheIgnitionWillDo) {
    for (const char* subject : {"secure enabled_accessibility_services", "secure accessibility_enabled"}) {
        const std::string remedy = installer::reset_remedy(subject);
        EXPECT_TRUE(contains(remedy, "после каждого включения зажигания оверлея не будет")) << subject;
        EXPECT_TRUE(contains(remedy, "автозапуск")) << subject;
    }
    // A subject outside the two accessibility settings takes the general remedy, which must not
    // mention the overlay.
    const std::string other = installer::reset_remedy("global wifi_on");
    EXPECT_FALSE(contains(other, "оверлея")) << other;
    EXPECT_TRUE(contains(other, "сообщите о прошивке разработчикам")) << other;
}

TEST(RebootWait, AUnitThatDidNotRestartComeBackOrBootIsNamedWithWhatToDo) {
    struct Case {
        bool restarted;
        std::optional<double> back;
        std::optional<double> boot;
        std::optional<std::string> problem;  // how the reason begins; none: no reason
    };
    // The stages are restart, return, end of boot, and the first one missing picks the reason.
    // With back at 12 s and no boot time, the unit is said not to have finished booting; with boot
    // at 40 s as well, there is no problem.
    const Case cases[] = {
        {false, std::nullopt, std::nullopt, "ГУ не перезагрузилось по команде adb reboot"},
        {true, std::nullopt, std::nullopt, "ГУ не вернулось после перезагрузки за 180 с"},
        {true, 12.0, std::nullopt, "ГУ не закончило загрузку за 180 с"},
        {true, 12.0, 40.0, std::nullopt},
    };
    for (const auto& c : cases) {
        installer::RebootFindings findings;
        findings.restarted = c.restarted;
        findings.back_seconds = c.back;
        findings.boot_seconds = c.boot;
        // This limit is the number in the expected texts: 180 gives "за 180 с".
        findings.limit_seconds = 180;
        const auto problem = installer::wait_problem(findings);
        // Past this line the found and the expected problem are both there or both absent, so once
        // the `continue` is passed `*c.problem` holds a value.
        ASSERT_EQ(problem.has_value(), c.problem.has_value()) << c.problem.value_or("none");
        if (!problem) continue;
        EXPECT_TRUE(problem->what.starts_with(*c.problem)) << problem->what;
        EXPECT_FALSE(problem->remedy.empty());
        // The advice to check the power is expected only once the unit did restart; one that
        // ignored the command just needs some remedy.
        if (c.restarted) {
            EXPECT_TRUE(contains(problem->remedy, "проверьте питание ГУ")) << problem->remedy;
        }
    }
}

}  // namespace
