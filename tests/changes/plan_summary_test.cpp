// The plan in short: per step, each app's values and the unit's own counted
// once (the forms of one write are one value), the refusals' main reason,
// the other commands and the pauses each once with how often they come.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/changes/action_plan.h"
#include "installer/changes/plan_summary.h"

namespace {

using installer::ChangeSubject;
using installer::PlannedCommand;
using installer::Refusal;
using installer::RefusalReason;
using installer::SubjectKind;

// The second field stays empty because only settings carry a namespace. An empty user stands for a
// command without --user, and the cases below expect it to fall together with user "0" as one
// value.
ChangeSubject permission(const std::string& package, const std::string& name, const std::string& user = "") {
    return {SubjectKind::permission, "", name, package, user};
}
// Takes the same user forms as a permission: "" and "0" are expected to be one value, "10"
// another.
ChangeSubject op_subject(const std::string& package, const std::string& op, const std::string& user = "") {
    return {SubjectKind::appop, "", op, package, user};
}
// The empty package is what sends the value to the unit's own group, printed "(unit)" by shown(),
// instead of to an app's.
ChangeSubject setting(const std::string& name_space, const std::string& name) {
    return {SubjectKind::setting, name_space, name, "", ""};
}
// There is no name to tell such values apart, so two of these for one package are the same value
// whichever command writes them.
ChangeSubject idle(const std::string& package) { return {SubjectKind::deviceidle, "", "", package, ""}; }

// A write of the provisioning step.
PlannedCommand write(const ChangeSubject& subject, std::optional<std::string> now, std::string target,
                     std::vector<std::string> words = {"shell", "settings", "put"}) {
    // The words default to a settings write even for a permission or an app-op. The expected
    // tallies still hold, as a value is grouped by its subject and judged by its now and target,
    // not by the command's text.
    PlannedCommand command{std::move(words), 2, "provisioning", subject, std::move(now), std::move(target), ""};
    return command;
}
// The words and the current state are fixed whatever the subject is, and the target stays unset,
// since a refused write reaches none. Only the subject, the reason and the detail vary between
// cases.
PlannedCommand refused(const ChangeSubject& subject, RefusalReason reason, const std::string& detail = "") {
    PlannedCommand command{{"shell", "pm", "grant"}, 2, "provisioning", subject, "revoked", {}, ""};
    command.refusal = Refusal{reason, detail};
    // The refusal has to be set before this line, which reads it to get the text that the tally is
    // then expected to show as its main reason.
    command.refused = installer::refusal_words(*command.refusal);
    // An expected refusal is only counted on its app's line. One with false here also gets a ⚠️
    // line for the step, as the lines test below shows.
    command.expected_refusal = true;
    return command;
}
// A refusal that costs something (what the build lacks): the plan's words, not its kind's.
PlannedCommand lacking(const ChangeSubject& subject, const std::string& words) {
    // The reason stays op_unknown with the op's name as its detail; only the text and the flag are
    // replaced afterwards. A summary built from the reason alone would therefore miss the words
    // the lines test looks for.
    PlannedCommand command = refused(subject, RefusalReason::op_unknown, subject.name);
    command.refused = words;
    command.expected_refusal = false;
    return command;
}
// With no subject, now or target the command belongs to no value, so it can only show up among the
// step's commands.
PlannedCommand other(std::vector<std::string> words, const std::string& step = "launcher") {
    return {std::move(words), 4, step, std::nullopt, std::nullopt, std::nullopt, ""};
}

// A tally as one line: "package c/a/r [main reason ×n]".
std::string shown(const installer::ValueTally& tally) {
    // The three numbers are changes, already as wanted and refused, so "com.a 1/0/0" is one change
    // and nothing else.
    std::string line = (tally.package.empty() ? "(unit)" : tally.package) + " " + std::to_string(tally.changes) + "/" +
                       std::to_string(tally.already) + "/" + std::to_string(tally.refused);
    // The number in brackets counts the main reason alone, not all refusals: three refusals of
    // which two share a reason give "0/0/3 [… ×2]".
    if (!tally.main_refusal.empty()) line += " [" + tally.main_refusal + " ×" + std::to_string(tally.main_refusals) + "]";
    return line;
}

// The first step's values: its apps, then the unit's own.
std::vector<std::string> first_step_values(const installer::ActionPlan& plan) {
    // Only the first step is looked at, which is enough because write() and refused() put every
    // command in provisioning.
    const auto steps = installer::tally_steps(plan);
    std::vector<std::string> lines;
    // Calling front() on an empty vector is undefined, so a plan without steps gives an empty list
    // and fails the comparison instead of crashing.
    if (steps.empty()) return lines;
    for (const auto& app : steps.front().apps) lines.push_back(shown(app));
    // The unit's group may be absent. It comes last here, so in an expected list "(unit)" stands
    // after the apps even when a setting was planned first.
    if (steps.front().unit) lines.push_back(shown(*steps.front().unit));
    return lines;
}

// The order of the commands matters, as it decides both the order of the apps and which state of a
// value is its first and which its last.
struct GroupingCase {
    std::string name;
    std::vector<PlannedCommand> commands;
    std::vector<std::string> expected;
};

// A value is judged by its first now against its last target. Setting x goes 0 → 1 and then 1 → 0,
// so it ends where it began and counts as 0/1/0; the idle entry goes from not listed to listed and
// is then written again, which is still one change.
TEST(PlanSummaryTally, EachValueIsCountedOnceUnderItsOwnGroup) {
    const std::string a = "com.a";
    const std::string b = "com.b";
    // In the last case five refusals make four values, because op D comes with and without user 0.
    // Their details differ but the reason is one, so they are counted together: A, B and C are
    // named and D becomes "и ещё 1".
    const GroupingCase cases[] = {
        {"a write with and without --user 0 is one value",
         {write(op_subject(a, "WAKE_LOCK"), "default", "allow"), write(op_subject(a, "WAKE_LOCK", "0"), "default", "allow")},
         {"com.a 1/0/0"}},
        {"another user is another value",
         {write(op_subject(a, "WAKE_LOCK", "0"), "default", "allow"), write(op_subject(a, "WAKE_LOCK", "10"), "default", "allow")},
         {"com.a 2/0/0"}},
        {"a value one form sets is not refused for the form the unit lacks",
         {write(idle(a), "not listed", "listed"), refused(idle(a), RefusalReason::command_unknown, "power whitelist-add")},
         {"com.a 1/0/0"}},
        {"the same write twice is one value, already as wanted after the first",
         {write(idle(a), "not listed", "listed"), write(idle(a), "listed", "listed")},
         {"com.a 1/0/0"}},
        {"a value left as it was is already as wanted",
         {write(permission(a, "CAMERA"), "granted", "granted"), write(setting("global", "x"), "0", "1"),
          write(setting("global", "x"), "1", "0")},
         {"com.a 0/1/0", "(unit) 0/1/0"}},
        {"an unset value is a change",
         {write(setting("secure", "y"), std::nullopt, "1")},
         {"(unit) 1/0/0"}},
        {"settings go to the unit's own group, never an app's, whatever comes first",
         {write(setting("global", "wifi_on"), "0", "1"), write(permission(b, "CAMERA"), "revoked", "granted"),
          write(setting("global", "captive_portal_mode"), std::nullopt, "0")},
         {"com.b 1/0/0", "(unit) 2/0/0"}},
        {"apps in the order first met",
         {write(permission(b, "CAMERA"), "revoked", "granted"), write(permission(a, "CAMERA"), "revoked", "granted"),
          write(permission(b, "NFC"), "revoked", "granted")},
         {"com.b 2/0/0", "com.a 1/0/0"}},
        {"a refused value in both user forms is one refusal",
         {refused(permission(a, "DUMP"), RefusalReason::not_requested),
          refused(permission(a, "DUMP", "0"), RefusalReason::not_requested)},
         {"com.a 0/0/1 [приложение его не запрашивает ×1]"}},
        {"the main reason is the one most refusals give",
         {refused(permission(a, "DUMP"), RefusalReason::not_requested),
          refused(permission(a, "X"), RefusalReason::permission_undefined),
          refused(permission(a, "Y"), RefusalReason::permission_undefined)},
         {"com.a 0/0/3 [разрешение не определено в этой версии Android ×2]"}},
        {"a reason with details names them together, three at most",
         {refused(op_subject(a, "A"), RefusalReason::op_unknown, "A"), refused(op_subject(a, "B"), RefusalReason::op_unknown, "B"),
          refused(op_subject(a, "C"), RefusalReason::op_unknown, "C"), refused(op_subject(a, "D"), RefusalReason::op_unknown, "D"),
          refused(op_subject(a, "D", "0"), RefusalReason::op_unknown, "D")},
         {"com.a 0/0/4 [операции A, B, C и ещё 1 нет в этой версии Android ×4]"}},
    };
    for (const auto& c : cases) {
        installer::ActionPlan plan;
        plan.commands = c.commands;
        EXPECT_EQ(first_step_values(plan), c.expected) << c.name;
    }
}

TEST(PlanSummaryTally, CommandsAndPausesComeOnceWithHowOftenAndInstallsAreLeftToTheirDecisions) {
    installer::ActionPlan plan;
    // The three suite_install commands must leave no step behind, which is why only two steps are
    // expected below.
    plan.commands = {
        {{"push", "/kit/a.apk", "/data/local/tmp/a.apk"}, 1, "suite_install", {}, {}, {}, ""},
        {{"shell", "pm", "install", "-g", "/data/local/tmp/a.apk"}, 1, "suite_install", {}, {}, {}, ""},
        {{"shell", "rm", "-f", "/data/local/tmp/a.apk"}, 1, "suite_install", {}, {}, {}, ""},
        other({"shell", "am", "force-stop", "com.l"}),
        other({"shell", "am", "kill", "com.d"}),
        other({"shell", "am", "force-stop", "com.l"}),
    };
    // A pause is folded by its length as well as its words: the two of 500 ms become one with
    // times 2, while the 300 ms one with the same words stays apart.
    plan.pauses = {{2, "provisioning", 500, "ждём Wi-Fi"}, {2, "provisioning", 500, "ждём Wi-Fi"},
                   {4, "launcher", 1000, "ждём остановки лаунчера"}, {2, "provisioning", 300, "ждём Wi-Fi"}};
    const auto steps = installer::tally_steps(plan);
    // This must stop the test on failure, since the checks below index both steps.
    ASSERT_EQ(steps.size(), 2u);
    // The launcher's commands come first in the plan, the provisioning pass's pauses after.
    EXPECT_EQ(steps[0].title, "Перезапуск лаунчера");
    // The leading "shell" is dropped. The two force-stops are folded although another command
    // stands between them, at the place of the first, and a command that comes once gets no count.
    EXPECT_EQ(steps[0].commands, (std::vector<std::string>{"am force-stop com.l (×2)", "am kill com.d"}));
    ASSERT_EQ(steps[0].pauses.size(), 1u);
    EXPECT_EQ(steps[0].pauses[0].times, 1);
    EXPECT_EQ(steps[1].title, "Выдача прав и настройка");
    // Pauses alone are enough to make a step, even when it has no commands to show.
    EXPECT_TRUE(steps[1].commands.empty());
    ASSERT_EQ(steps[1].pauses.size(), 2u);
    EXPECT_EQ(steps[1].pauses[0].milliseconds, 500);
    EXPECT_EQ(steps[1].pauses[0].times, 2);
    EXPECT_EQ(steps[1].pauses[1].milliseconds, 300);
    EXPECT_EQ(steps[1].pauses[1].times, 1);
}

TEST(PlanSummaryLines, AppsAndTheUnitsOwnSettingsEachOnALineAndTheSameHeadline) {
    installer::ActionPlan plan;
    plan.installs.push_back({"app-release.apk", "com.x", "not installed", "versionCode=100", installer::InstallDecision::install});
    plan.installs.front().manifest = installer::ApkManifest{};
    // For com.x the two CAMERA forms are one change, and DUMP and READ_LOGS share the reason that
    // outnumbers NFC's, hence 3 refusals with "(2)". With a single refusal, as for com.y, the
    // reason stands without "чаще всего" and without a number.
    plan.commands = {
        write(permission("com.x", "CAMERA"), "revoked", "granted"),
        write(permission("com.x", "CAMERA", "0"), "revoked", "granted"),
        refused(permission("com.x", "DUMP"), RefusalReason::not_requested),
        refused(permission("com.x", "NFC"), RefusalReason::permission_undefined),
        refused(permission("com.x", "READ_LOGS"), RefusalReason::not_requested),
        write(setting("global", "wifi_on"), "0", "1"),
        write(setting("secure", "location_mode"), "3", "3"),
        write(op_subject("com.y", "WIFI_SCAN"), "default", "ignore"),
        lacking(op_subject("com.y", "RUN_ANY_IN_BACKGROUND"), "сборка не знает RUN_ANY_IN_BACKGROUND → Wi-Fi открыт"),
        lacking(op_subject("com.z", "RUN_ANY_IN_BACKGROUND"), "сборка не знает RUN_ANY_IN_BACKGROUND → Wi-Fi открыт"),
        other({"shell", "am", "force-stop", "com.l"}),
    };
    plan.pauses = {{2, "provisioning", 500, "ждём Wi-Fi"}, {2, "provisioning", 500, "ждём Wi-Fi"}};
    // The step's lines add up to 3 changes but the headline says 4, because it counts commands:
    // both CAMERA forms, wifi_on and WIFI_SCAN. The 5 refusals are 3 of com.x and one each of
    // com.y and com.z.
    const std::vector<std::string> expected = {
        "📦 Установка:",
        "   • app-release.apk (com.x): на ГУ нет, в комплекте versionCode=100 → установить",
        "▸ Шаг «Выдача прав и настройка»:",
        "   com.x: изменений 1, уже как нужно 0, отказов ГУ 3 — чаще всего: приложение его не запрашивает (2)",
        "   com.y: изменений 1, уже как нужно 0, отказов ГУ 1 — сборка не знает RUN_ANY_IN_BACKGROUND → Wi-Fi открыт",
        "   com.z: изменений 0, уже как нужно 0, отказов ГУ 1 — сборка не знает RUN_ANY_IN_BACKGROUND → Wi-Fi открыт",
        "   настройки ГУ (общие, не приложений): изменений 1, уже как нужно 1",
        // What costs something is said once for the step, with how often it comes.
        "   ⚠️ сборка не знает RUN_ANY_IN_BACKGROUND → Wi-Fi открыт (×2)",
        "   ⏳ пауза 0,5 с ×2: ждём Wi-Fi",
        "▸ Шаг «Перезапуск лаунчера»:",
        "   ▸ am force-stop com.l",
        // The headline counts as the full form and the report do.
        "Итог плана: изменений 4, уже как нужно 1, отказов ГУ 5, удалений приложений 0. Ничего не изменено.",
    };
    // The whole list is compared, so a line too many or out of order fails as surely as a wrong
    // number.
    EXPECT_EQ(installer::plan_summary_lines(plan), expected);
}

// The short form says where the full one is only when the full one shows
// more; --verbose shows the full one alone.
TEST(PlanConsoleLines, TheShortFormPointsToTheFullOneOnlyWhenItShowsMore) {
    installer::ActionPlan values;
    values.commands = {write(permission("com.x", "CAMERA"), "revoked", "granted")};
    installer::ActionPlan commands_only;
    // Without a subject there is no value to list, so the full form has nothing to add to the
    // short one.
    commands_only.commands = {other({"shell", "am", "force-stop", "com.l"})};
    const std::string hint(installer::EVERY_VALUE_HINT);
    struct Case {
        std::string name;
        installer::ActionPlan plan;
        installer::PlanDetail detail;
        bool hint;
    };
    // The first two rows share a plan and differ only in detail, the last two keep the short form
    // and differ in the plan, so each condition for the hint is tried by itself.
    const Case cases[] = {
        {"values in short", values, installer::PlanDetail::summary, true},
        {"values in full", values, installer::PlanDetail::every_value, false},
        {"an empty plan", {}, installer::PlanDetail::summary, false},
        {"nothing but commands", commands_only, installer::PlanDetail::summary, false},
    };
    for (const auto& c : cases) {
        const auto lines = installer::plan_console_lines(c.plan, c.detail);
        // Even an empty plan has to print something, and back() below needs at least one line.
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back() == hint, c.hint) << c.name;
        // Where no hint is due, the output must equal the full form line for line, in the short
        // mode too.
        if (!c.hint) {
            EXPECT_EQ(lines, installer::plan_lines(c.plan)) << c.name;
        }
    }
}

}  // namespace
