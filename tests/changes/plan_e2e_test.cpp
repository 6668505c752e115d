// A plan and then the action it plans, against the simulated unit: the plan
// reads the unit and writes nothing, and what the action then changes (the
// values its report lists, the other commands in the unit's journal) is what
// the plan said it would change. What the plan cannot know before an app is
// on the unit (the permissions an app it installs asks for) is marked as
// decided after that install.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "platform/process.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;

// The command as the plan and the unit's journal both show it: the unit's words.
std::string unit_words(const std::string& command) {
    return command.starts_with("shell ") ? command.substr(6) : command;
}

// The test's own list of the writes of a value (a setting, an app-op, a
// permission, the device-idle list); the report's values say what they changed.
bool writes_a_value(const std::vector<std::string>& w) {
    const auto at = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
    return (w[0] == "settings" && (at(1) == "put" || at(1) == "delete")) || (w[0] == "appops" && at(1) == "set") ||
           (w[0] == "cmd" && at(1) == "appops" && at(2) == "set") ||
           (w[0] == "pm" && (at(1) == "grant" || at(1) == "revoke")) ||
           (w[0] == "cmd" && at(1) == "deviceidle" && at(2) == "whitelist") ||
           (w[0] == "cmd" && at(1) == "power" && at(2) == "whitelist-add") ||
           (w[0] == "cmd" && at(1) == "notification" && at(2).ends_with("allow_listener")) ||
           (w[0] == "svc" && at(1) == "wifi") || (w[0] == "cmd" && at(1) == "wifi" && at(2) == "set-wifi-enabled") ||
           (w[0] == "setprop" && w.size() == 3);
}

// What the plan and the run changed: each value that ends other than it
// began (the subject, as the report writes it, with its last value), and each
// other command (installs, starts, Wi-Fi).
struct Changes {
    std::map<std::string, std::string> values;
    std::set<std::string> commands;
    std::set<std::string> refused;  // values with a write the unit refused
    // Each written value as the run left it (one another command had already
    // given its value, as "svc wifi enable" gives wifi_on, did not change).
    std::map<std::string, std::string> left;
};

Changes planned_changes(const nlohmann::json& plan) {
    std::map<std::string, std::pair<nlohmann::json, nlohmann::json>> first_and_last;
    Changes changes;
    for (const auto& command : plan["commands"]) {
        const std::string words = command["command"].get<std::string>();
        if (command["subject"].is_null()) {
            if (!words.starts_with("push ")) changes.commands.insert(unit_words(words));  // a copy is no unit command
            continue;
        }
        if (!command["refused"].is_null()) continue;  // refused: changes nothing
        const std::string subject = command["subject"].dump();
        if (!first_and_last.contains(subject)) first_and_last[subject].first = command["now"];
        first_and_last[subject].second = command["target"];
    }
    for (const auto& [subject, ends] : first_and_last) {
        if (ends.first != ends.second) changes.values[subject] = ends.second.dump();
    }
    return changes;
}

Changes changes_done(const nlohmann::json& report, const std::vector<pellaro_test::JournalRecord>& calls) {
    Changes changes;
    for (const auto& value : report["changes"]["values"]) {
        if (value["before"] != value["after"]) changes.values[value["subject"].dump()] = value["after"].dump();
        changes.left[value["subject"].dump()] = value["after"].dump();
    }
    for (const auto& write : report["changes"]["writes"]) {
        if (!write["ok"].get<bool>()) changes.refused.insert(write["subject"].dump());
    }
    for (const auto& call : calls) {
        if (!call.words.empty() && !unit_run::only_reads(call.words) && !writes_a_value(call.words)) {
            changes.commands.insert(installer::text::join(call.words, " "));
        }
    }
    return changes;
}

// Every change the run made was planned, and every planned change was made;
// what concerns an app the plan installs is decided from the unit's report
// after the install, so it is left out where plan and run differ.
void expect_plan_kept(const nlohmann::json& plan, const Changes& done) {
    const Changes planned = planned_changes(plan);
    const auto installing = plan["installing"].get<std::vector<std::string>>();
    const auto after_install = [&](const std::string& text) {
        return std::any_of(installing.begin(), installing.end(),
                           [&](const std::string& package) { return installer::text::contains(text, package); });
    };
    for (const auto& [subject, value] : done.values) {
        const auto found = planned.values.find(subject);
        if (after_install(subject + value)) continue;
        EXPECT_TRUE(found != planned.values.end() && found->second == value)
            << "changed but not planned: " << subject << " → " << value;
    }
    for (const auto& [subject, value] : planned.values) {
        // A write the unit refuses (an app-op its release lacks) is planned and tried.
        const auto left = done.left.find(subject);
        if (!after_install(subject + value) && !done.refused.contains(subject)) {
            EXPECT_TRUE(left != done.left.end() && left->second == value) << "planned but not changed: " << subject;
        }
    }
    for (const auto& command : done.commands) {
        if (!after_install(command)) {
            EXPECT_TRUE(planned.commands.contains(command)) << "run but not planned: " << command;
        }
    }
    for (const auto& command : planned.commands) {
        if (!after_install(command)) {
            EXPECT_TRUE(done.commands.contains(command)) << "planned but not run: " << command;
        }
    }
}

// Plans the action, checks that the plan wrote nothing, runs the action and
// checks that it did what the plan said; the plan.
nlohmann::json plan_then_run(const pellaro_test::SimUnit& unit, const Kit& kit, const std::string& action,
                             int run_exit = 0) {
    const ProgramRun plan = run_program(unit, kit, "", {"--" + action, "--plan"});
    EXPECT_EQ(plan.exit_code, 0) << plan.err;
    for (const auto& call : plan.unit.calls) {
        EXPECT_TRUE(unit_run::only_reads(call.words)) << "the plan ran " << installer::text::join(call.words, " ");
    }
    std::ifstream planned_report(pellaro_test::newest_report(kit.deploy / "logs", action + "-plan"));
    const auto planned = nlohmann::json::parse(planned_report)["plan"];

    const ProgramRun run = run_program(unit, kit, "", {"--" + action});
    EXPECT_EQ(run.exit_code, run_exit) << run.err;
    std::ifstream done_report(pellaro_test::newest_report(kit.deploy / "logs", action));
    expect_plan_kept(planned, changes_done(nlohmann::json::parse(done_report), run.unit.calls));
    return planned;
}

std::map<std::string, std::string> decisions(const nlohmann::json& plan) {
    std::map<std::string, std::string> found;
    for (const auto& install : plan["installs"]) found[install["package"]] = install["decision"];
    return found;
}

class PlanThenRun : public testing::TestWithParam<std::string> {};

// On each release, the three actions one after another on one unit (each
// plans on the unit as the action before left it): the deployment on the
// stock unit, then the provisioning pass, then the side-load of two apps.
TEST_P(PlanThenRun, EveryActionDoesWhatItsPlanSaid) {
    auto unit = unit_run::start_unit({{"extends", GetParam()}});
    const Kit kit = make_kit(*unit);
    pellaro_test::ApkSpec maps;
    maps.package = "com.example.maps";
    maps.uses_permissions = {"android.permission.ACCESS_FINE_LOCATION", "android.permission.CAMERA"};
    pellaro_test::build_apk(maps, kit.other_apks / "maps.apk");
    pellaro_test::ApkSpec older;  // older than the unit's own launcher: kept
    older.package = "com.android.launcher3";
    pellaro_test::build_apk(older, kit.other_apks / "old-launcher.apk");

    {
        SCOPED_TRACE("deploy");
        const auto plan = plan_then_run(*unit, kit, "deploy");
        EXPECT_EQ(decisions(plan), (std::map<std::string, std::string>{{installer::CORVANE_MAIN_PKG, "install"},
                                                                       {installer::CORVANE_LINK_PKG, "install"}}));
    }
    {
        SCOPED_TRACE("provision");
        const auto plan = plan_then_run(*unit, kit, "provision");
        EXPECT_TRUE(plan["installs"].empty());
    }
    {
        SCOPED_TRACE("sideload");
        const auto plan = plan_then_run(*unit, kit, "sideload");
        EXPECT_EQ(decisions(plan), (std::map<std::string, std::string>{{"com.example.maps", "install"},
                                                                       {"com.android.launcher3", "downgrade refused"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, PlanThenRun, testing::Values("android9", "android10", "android11", "android12"));

// A unit with a newer main app than the kit's: the plan keeps it (the run
// would delete its data only with --reinstall) and, like the run, stops where
// the kept app lacks the overlay service.
TEST(PlanThenRunNewerSuite, TheNewerAppIsKeptAndThePlanStopsWhereTheRunStops) {
    auto unit = unit_run::start_unit(stock_with({{installer::CORVANE_MAIN_PKG, installed_app(200, {".ui.MainActivity"})}}));
    const Kit kit = make_kit(*unit);
    const auto plan = plan_then_run(*unit, kit, "deploy", 1);
    EXPECT_EQ(decisions(plan), (std::map<std::string, std::string>{{installer::CORVANE_MAIN_PKG, "downgrade refused"},
                                                                   {installer::CORVANE_LINK_PKG, "install"}}));
}

// The suite's main app in an older version, signed by another key than the
// kit's APK, with the overlay service the deployment checks for.
nlohmann::json other_signer_unit() {
    nlohmann::json app = installed_app(1, {".ui.MainActivity"});
    app["signer"] = "another key";
    app["services"] = {{{"name", "com.corvane.hu.service.FloatingOverlayAccessibilityService"},
                        {"actions", {"android.accessibilityservice.AccessibilityService"}},
                        {"permission", "android.permission.BIND_ACCESSIBILITY_SERVICE"}}};
    return stock_with({{installer::CORVANE_MAIN_PKG, app}});
}

int planned_removals(const Kit& kit) {
    std::ifstream report(pellaro_test::newest_report(kit.deploy / "logs", "deploy-plan"));
    return nlohmann::json::parse(report)["plan"]["summary"]["removals"].get<int>();
}

int removals_made(const ProgramRun& run) {
    return static_cast<int>(std::count_if(run.unit.calls.begin(), run.unit.calls.end(), [](const auto& call) {
        return call.words.size() >= 2 && call.words[0] == "pm" && call.words[1] == "uninstall";
    }));
}

bool says(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return installer::text::contains(line, part); });
}

// The package manager alone knows the installed app's key: the plan names both
// outcomes, and without --reinstall the run keeps the app with its data, as
// the plan said, and completes the deployment.
TEST(PlanThenRunOtherSigner, WithoutReinstallTheAppIsKeptAndTheDeploymentGoesOn) {
    auto unit = unit_run::start_unit(other_signer_unit());
    const Kit kit = make_kit(*unit);
    const ProgramRun plan = run_program(*unit, kit, "", {"--deploy", "--plan"});
    EXPECT_EQ(plan.exit_code, 0) << plan.err;
    EXPECT_TRUE(says(plan.unit.lines, "другим ключом — установка будет отклонена, версия на ГУ оставлена с данными"))
        << installer::text::join(plan.unit.lines, "\n");

    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    // Every step goes through; the kit's version is not on the unit, so the
    // deployment's end says the unit is not ready and why.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(installer::text::contains(run.err, "ГУ не готово к работе: " + installer::CORVANE_MAIN_PKG)) << run.err;
    std::ifstream report_file(pellaro_test::newest_report(kit.deploy / "logs", "deploy"));
    const auto report = nlohmann::json::parse(report_file, nullptr, false);
    ASSERT_TRUE(report.is_object());
    ASSERT_FALSE(report["steps"].empty());
    for (const auto& step : report["steps"]) EXPECT_TRUE(step.value("ok", false)) << step.dump();
    EXPECT_EQ(planned_removals(kit), removals_made(run));
    EXPECT_TRUE(says(run.unit.lines, "⚠️ на ГУ " + installer::CORVANE_MAIN_PKG + " подписан другим ключом"));
    const auto dump = pellaro_test::run_adb(*unit, {"shell", "dumpsys", "package", installer::CORVANE_MAIN_PKG});
    EXPECT_TRUE(installer::text::contains(dump.out, "versionCode=1 ")) << dump.out;
}

// With --reinstall the plan says the app would go with its data, and the run
// deletes it and installs the kit's APK.
TEST(PlanThenRunOtherSigner, WithReinstallThePlanNamesTheRemovalTheRunMakes) {
    auto unit = unit_run::start_unit(other_signer_unit());
    const Kit kit = make_kit(*unit);
    const ProgramRun plan = run_program(*unit, kit, "", {"--deploy", "--plan", "--reinstall"});
    EXPECT_EQ(plan.exit_code, 0) << plan.err;
    EXPECT_TRUE(says(plan.unit.lines, "другим ключом — удалит приложение и его данные и установит APK заново"))
        << installer::text::join(plan.unit.lines, "\n");

    const ProgramRun run = run_program(*unit, kit, "", {"--deploy", "--reinstall"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(removals_made(run), 1);
    const auto dump = pellaro_test::run_adb(*unit, {"shell", "dumpsys", "package", installer::CORVANE_MAIN_PKG});
    EXPECT_FALSE(installer::text::contains(dump.out, "versionCode=1 ")) << dump.out;
}

// A step that fails on the unit or kit as they are (here: no suite APK in the
// kit) fails the plan as it would fail the action, before anything is planned.
TEST(PlanProgram, APlanThatFailsBeforeAnyChangeFailsLikeTheAction) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit, false);
    const ProgramRun plan = run_program(*unit, kit, "", {"--deploy", "--plan"});
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_TRUE(plan.err.starts_with("Ошибка: шаг «Установка приложений Pellaro»")) << plan.err;
    // Said as a failure of the unit or kit as they are, not as a check the plan cannot make.
    EXPECT_NE(unit_run::find_prefix(plan.unit.lines, "❌ Шаг «Установка приложений Pellaro» не проходит на ГУ как оно есть: "),
              -1);
    EXPECT_EQ(unit_run::find_prefix(plan.unit.lines, "ℹ️ Шаг «Установка приложений Pellaro»"), -1);
    for (const auto& call : plan.unit.calls) EXPECT_TRUE(unit_run::only_reads(call.words));
}

// With --json the plan is the action document on standard output (the
// human text on standard error), its report's "plan" in it.
TEST(PlanProgram, JsonPrintsThePlanAsTheActionDocument) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit, false);
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    const auto run = unit_run::run_on_unit(*unit, [&] {
        outcome = platform::run_process({(kit.deploy / "install").string(), {"--no-pause", "--provision", "--plan", "--json"},
                                         std::string(), std::chrono::minutes(2)});
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    const auto document = nlohmann::json::parse(outcome.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << outcome.out;
    EXPECT_EQ(document["action"], "provision-plan");
    ASSERT_EQ(document["units"].size(), 1u);
    const auto& plan = document["units"][0]["plan"];
    EXPECT_FALSE(plan["commands"].empty());
    EXPECT_TRUE(plan["installs"].empty());
    EXPECT_TRUE(installer::text::contains(outcome.err, "Итог плана: изменений ")) << outcome.err;
    for (const auto& call : run.calls) EXPECT_TRUE(unit_run::only_reads(call.words));
}

}  // namespace
