// Menu entry 1 against the simulated unit: a full deployment through the real
// program, and the three gates that stop it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "installer/common.h"
#include "installer/text.h"
#include "installer/workflows/deploy.h"
#include "installer/workflows/suite_install.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::calls_starting;
using unit_run::find_line;
using unit_run::find_prefix;
using unit_run::global_setting;
using unit_run::run_on_unit;
using unit_run::secure_setting;
using unit_run::start_unit;

namespace fs = std::filesystem;

const std::string DEPLOYED = "✅ Pellaro установлен и настроен.";

bool installed(const nlohmann::json& state, const std::string& package) {
    const auto& packages = state.at("packages");
    return packages.contains(package) && packages.at(package).value("installed", true);
}

TEST(Deployment, FullRunLeavesTheSuiteProvisionedAndStartedAndASecondRunAsksBeforeReinstalling) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);

    const ProgramRun first = run_program(*unit, kit, "1\nq\n");
    EXPECT_EQ(first.exit_code, 0);
    const auto& lines = first.unit.lines;
    const int done = find_line(lines, DEPLOYED);
    ASSERT_GE(done, 2) << joined(lines);
    EXPECT_EQ(lines[done - 1], "");
    EXPECT_EQ(lines[done - 2], "   ✓ Corvane запущен: " + MAIN_ACTIVITY);
    EXPECT_NE(find_line(lines, "   floating overlay accessibility: enabled and verified"), -1);

    const nlohmann::json& state = first.unit.state;
    EXPECT_EQ(state["packages"][installer::CORVANE_MAIN_PKG]["version_code"], 100);
    EXPECT_EQ(state["packages"][installer::CORVANE_LINK_PKG]["version_code"], 100);
    EXPECT_TRUE(installer::text::contains(secure_setting(state, "enabled_accessibility_services"),
                                          installer::CORVANE_FLOATING_OVERLAY_ACCESSIBILITY));
    EXPECT_EQ(secure_setting(state, "accessibility_enabled"), "1");
    EXPECT_EQ(state["wifi_enabled"], true);
    EXPECT_EQ(global_setting(state, "wifi_on"), "1");
    EXPECT_EQ(global_setting(state, "wifi_sleep_policy"), "2");
    EXPECT_EQ(state["properties"]["persist.service.wifi.ipcp"], "false");
    EXPECT_EQ(global_setting(state, "device_provisioned"), "1");
    EXPECT_EQ(global_setting(state, "geely_device_provisioned"), "1");
    EXPECT_EQ(state["started_activities"].back()["component"], MAIN_ACTIVITY);

    // After the overlay check: the Wi-Fi property, the launcher restart, the start.
    const std::vector<std::string> calls = call_texts(first.unit.calls);
    // (The reads after the start are the report's: the values the run changed, as it left them.)
    const int started = find_prefix(calls, "am start -n " + MAIN_ACTIVITY);
    ASSERT_GE(started, 0);
    int last_check = -1;
    for (int i = 0; i < started; ++i) {
        if (calls[static_cast<std::size_t>(i)].rfind("settings get secure accessibility_enabled", 0) == 0) last_check = i;
    }
    ASSERT_GE(last_check, 0);
    EXPECT_GE(in_order(calls, {"settings get secure accessibility_enabled", "setprop persist.service.wifi.ipcp false",
                               "svc wifi enable", "am force-stop com.android.launcher3",
                               "am force-stop com.geely.launcher3", "am force-stop com.geely.oneos.launcher",
                               "am kill com.geely.dockbar",
                               "am start -a android.intent.action.MAIN -c android.intent.category.HOME",
                               "am start -n " + MAIN_ACTIVITY}),
              0);
    EXPECT_GT(find_prefix(calls, "setprop persist.service.wifi.ipcp false"), last_check);

    // Equal versions on the unit now: the technician is asked, and "n" keeps them.
    const ProgramRun second = run_program(*unit, kit, "1\nn\nq\n");
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_NE(find_line(second.unit.lines,
                        "Local versionCode 100 <= installed 100 for com.corvane.client. Delete installed app and "
                        "install this APK? (y/N): Install canceled by user."),
              -1)
        << joined(second.unit.lines);
    EXPECT_EQ(find_line(second.unit.lines, DEPLOYED), -1);
    EXPECT_EQ(find_line(second.unit.lines, "Install: link-release.apk"), -1);  // not after a failed main
    EXPECT_TRUE(calls_starting(second.unit.calls, {"pm", "install"}).empty());
    EXPECT_TRUE(installed(second.unit.state, installer::CORVANE_MAIN_PKG));
}

// Without the menu a deployment can be run again: the kit's versions already
// on the unit are kept with their data and the rest of the deployment runs;
// only --reinstall deletes an app to install it again (--yes no longer does).
TEST(RunAgain, SecondDeployKeepsTheSuiteWithItsDataAndOnlyReinstallUninstalls) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);

    for (const std::vector<std::string>& options : {std::vector<std::string>{"--deploy"},
                                                    std::vector<std::string>{"--deploy", "--yes"}}) {
        const ProgramRun again = run_program(*unit, kit, "", options);
        EXPECT_EQ(again.exit_code, 0) << joined(again.unit.lines);
        EXPECT_TRUE(calls_starting(again.unit.calls, {"pm", "uninstall"}).empty()) << options.back();
        EXPECT_TRUE(calls_starting(again.unit.calls, {"pm", "install"}).empty()) << options.back();
        EXPECT_GE(in_order(again.unit.lines,
                           {"   та же версия (versionCode 100) уже установлена: оставлена с данными (удалить её с "
                            "данными и поставить этот APK — --reinstall)",
                            "OK: app-release.apk не устанавливался, версия на ГУ оставлена.",
                            "   та же версия (versionCode 100) уже установлена: оставлена с данными (удалить её с "
                            "данными и поставить этот APK — --reinstall)",
                            "OK: link-release.apk не устанавливался, версия на ГУ оставлена.", "[3/7] Выдача прав и настройка…",
                            "   ✓ Corvane запущен: " + MAIN_ACTIVITY, DEPLOYED}),
                  0)
            << joined(again.unit.lines);
        EXPECT_EQ(again.unit.state["started_activities"].back()["component"], MAIN_ACTIVITY);
        EXPECT_EQ(again.err, options.back() == "--yes" ? "⚠️ --yes больше не удаляет приложения и их данные; "
                                                         "переустановка с удалением — --reinstall.\n"
                                                       : "");
    }

    const ProgramRun reinstalled = run_program(*unit, kit, "", {"--deploy", "--reinstall"});
    EXPECT_EQ(reinstalled.exit_code, 0) << joined(reinstalled.unit.lines);
    const auto removals = call_texts(calls_starting(reinstalled.unit.calls, {"pm", "uninstall"}));
    EXPECT_EQ(removals, (std::vector<std::string>{"pm uninstall --user 0 " + installer::CORVANE_MAIN_PKG,
                                                  "pm uninstall --user 0 " + installer::CORVANE_LINK_PKG}));
    EXPECT_NE(find_prefix(reinstalled.unit.lines, "Local versionCode 100 <= installed 100 for com.corvane.client. "
                                                  "Delete installed app and install this APK? (y/N): y (--reinstall)"),
              -1)
        << joined(reinstalled.unit.lines);
}

// An installed version newer than the kit's stays, with a warning on the
// console and in the report, and the deployment goes on.
TEST(RunAgain, NewerInstalledVersionIsKeptWithAWarningInTheReport) {
    auto unit = start_unit(stock_with({{installer::CORVANE_MAIN_PKG, installed_app(200, {".ui.MainActivity"})}}));
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    const std::string warning = "на ГУ com.corvane.client новее (versionCode 200, в APK 100): оставлено с "
                                "данными (удалить с данными и поставить APK — --reinstall)";
    EXPECT_NE(find_line(run.unit.lines, "⚠️ " + warning), -1) << joined(run.unit.lines);
    EXPECT_EQ(run.unit.state["packages"][installer::CORVANE_MAIN_PKG]["version_code"], 200);
    EXPECT_TRUE(calls_starting(run.unit.calls, {"pm", "uninstall"}).empty());
    const auto report = nlohmann::json::parse(read_file(kit.deploy / "logs" / [&] {
        for (const auto& entry : std::filesystem::directory_iterator(kit.deploy / "logs")) {
            if (entry.path().extension() == ".json") return entry.path().filename();
        }
        return std::filesystem::path();
    }()), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["warnings"], nlohmann::json::array({warning}));
    // The profile's app has no overlay service: the deployment fails there and says so.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Ошибка: шаг «Служба оверлея»: ")) << run.err;
    EXPECT_EQ("Ошибка: " + report["error"].get<std::string>() + "\n", run.err);
}

// A unit that refuses to start the main app: the link app's start is the
// suite's start, and the run says that the main app did not start and why,
// in its last lines (not the bare success line: it needs a hand), in its
// report's warnings, on standard error and on the several-units board.
TEST(StartDenied, TheLinkAppStartsWithAWarningNamingTheMainApp) {
    const nlohmann::json profile = stock_with({}, {{"am_start_denied", {installer::CORVANE_MAIN_PKG}}});
    auto unit = start_unit(profile);
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("Ошибка: основное приложение com.corvane.client не запустилось (")) << run.err;
    const int warned = find_prefix(run.unit.lines, "   ⚠️ основное приложение com.corvane.client не запустилось (");
    EXPECT_NE(warned, -1) << joined(run.unit.lines);
    EXPECT_EQ(find_line(run.unit.lines, "✅ Pellaro установлен и настроен."), -1) << joined(run.unit.lines);
    const int ending = find_line(run.unit.lines, "⚠️ Pellaro установлен и настроен. Но нужно вмешательство:");
    EXPECT_GT(ending, warned) << joined(run.unit.lines);
    EXPECT_NE(find_prefix(run.unit.lines, "   • основное приложение com.corvane.client не запустилось ("), -1)
        << joined(run.unit.lines);
    EXPECT_TRUE(installer::text::contains(run.unit.lines[static_cast<std::size_t>(warned)], "SecurityException"))
        << run.unit.lines[static_cast<std::size_t>(warned)];
    const auto report = nlohmann::json::parse(read_file(pellaro_test::newest_report(kit.deploy / "logs", "deploy")));
    ASSERT_EQ(report["warnings"].size(), 1u);
    EXPECT_TRUE(report["warnings"][0].get<std::string>().starts_with("основное приложение com.corvane.client"));
    EXPECT_EQ(report["result"], "needs attention");

    // Beside another unit, the board shows the start with its warning.
    auto units = unit_run::start_units_on_one_server({profile, stock_with({})});
    const Kit shared = make_kit(*units.back());
    const ProgramRun both =
        run_program(*units.back(), shared, "", {"--deploy", "-s", units[0]->serial, "-s", units[1]->serial});
    EXPECT_EQ(both.exit_code, 1) << both.err;
    EXPECT_NE(find_prefix(both.unit.lines, "   " + units[0]->serial + ": ⚠️ запуск Corvane — основное приложение "),
              -1)
        << joined(both.unit.lines);
    EXPECT_NE(find_line(both.unit.lines, "   " + units[1]->serial + ": ✅ запуск Corvane"), -1);
}

// The old stand-alone provider package shows in the status table, is removed
// before the authority lookup, and the suite installs.
TEST(SuiteInstall, StandaloneProviderIsMigratedBeforeTheAuthorityCheck) {
    auto unit = start_unit(stock_with({{"com.corvane.launcherallowlist", installed_app(4)}}));
    const Kit kit = make_kit(*unit);

    const WorkflowRun run = run_workflow(*unit, kit, installer::install_all_apks);
    EXPECT_TRUE(run.result);
    const auto& lines = run.unit.lines;
    const int table = find_line(lines, "Installed Corvane packages:");
    ASSERT_GE(table, 1) << joined(lines);
    EXPECT_EQ(lines[table - 1], "");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + table + 1, lines.begin() + table + 4),
              (std::vector<std::string>{"   main   com.corvane.client: not installed",
                                        "   link   com.corvane.link: not installed",
                                        "   legacy com.corvane.launcherallowlist: versionCode=4, versionName=1.4"}));
    EXPECT_GE(in_order(lines, {"Version checks use output-metadata.json + aapt fallback.",
                               "Launcher AppStore provider preflight:",
                               "   migrating old standalone provider: com.corvane.launcherallowlist",
                               "Удаление: com.corvane.launcherallowlist",
                               "   authority is free: com.geely.appstore.AppstoreProvider",
                               "OK: app-release.apk installed.", "OK: link-release.apk installed.",
                               "Corvane APK install finished."}),
              0);
    EXPECT_FALSE(installed(run.unit.state, "com.corvane.launcherallowlist"));
    EXPECT_TRUE(installed(run.unit.state, installer::CORVANE_LINK_PKG));
}

// The gates that stop a deployment, each as the report of a run without the
// menu records it: the steps it went through (a gate's own failed step last,
// with what failed and what to do), then what must not have happened on the
// unit and the line the console showed for it.
TEST(DeploymentGates, EachGateStopsAtItsStepWithItsFailureInTheReport) {
    using Steps = std::vector<std::pair<std::string, bool>>;
    struct Gate {
        const char* what;
        nlohmann::json unit;
        std::function<void(pellaro_test::SimUnit&, Kit&)> arrange;  // what makes the gate close
        Steps steps;
        std::string error_has;  // the failed step's error holds it
        std::function<void(const ProgramRun&, const Kit&, const pellaro_test::SimUnit&)> then;
    };
    const auto nothing_installed = [](const ProgramRun& run) {
        EXPECT_TRUE(calls_starting(run.unit.calls, {"pm", "install"}).empty());
    };
    const std::vector<Gate> gates = {
        {"no unit attached", stock_with({}),
         [](pellaro_test::SimUnit& unit, Kit&) { pellaro_test::run_adb(unit, {"disconnect", unit.serial}); },
         {{"unit", false}}, "❌ Нет подключения к ГУ.",
         [](const ProgramRun& run, const Kit&, const pellaro_test::SimUnit&) {
             EXPECT_TRUE(run.unit.calls.empty());
             EXPECT_NE(find_line(run.unit.lines, "❌ Нет подключения к ГУ."), -1) << joined(run.unit.lines);
         }},
        {"main APK missing", stock_with({{"com.geely.corvane", installed_app(3)}}),
         [](pellaro_test::SimUnit&, Kit& kit) { fs::remove(kit.main_apk); },
         {{"unit", true}, {"suite_install", false}}, "Не найден main APK",
         [&](const ProgramRun& run, const Kit& kit, const pellaro_test::SimUnit&) {
             nothing_installed(run);
             // The legacy clean-up before the search still ran; the paths looked at are named.
             EXPECT_FALSE(installed(run.unit.state, "com.geely.corvane"));
             EXPECT_GE(in_order(run.unit.lines, {"✅ com.geely.corvane успешно удалён.",
                                                 "❌ Не найден main APK. Проверенные пути:",
                                                 "   " + (kit.root / "Corvane/app/build/outputs/apk/release/app-release.apk").string(),
                                                 "   " + kit.main_apk.string(),
                                                 "   положите APK в комплект: " + kit.main_apk.string() +
                                                     " (папка Pellaro — рядом с папкой deploy) и повторите развёртывание"}),
                       0)
                 << joined(run.unit.lines);
             // After the kit's own advice, the layout and the build step the deployment has always named.
             EXPECT_GE(in_order(run.unit.lines, {"   положите APK в комплект: " + kit.main_apk.string() +
                                                     " (папка Pellaro — рядом с папкой deploy) и повторите развёртывание",
                                                 "   Release bundle layout: Pellaro/app + Pellaro/link",
                                                 "   Build release: cd Corvane && gradlew.bat :app:assembleRelease "
                                                 ":link:assembleRelease"}),
                       0)
                 << joined(run.unit.lines);
         }},
        {"damaged APKs", stock_with({}),
         [](pellaro_test::SimUnit&, Kit& kit) {
             damage_apk(kit.main_apk, ApkDamage::cut_short);
             damage_apk(kit.link_apk, ApkDamage::not_an_archive);
         },
         {{"unit", true}, {"suite_install", false}}, "APK повреждён",
         [&](const ProgramRun& run, const Kit& kit, const pellaro_test::SimUnit& unit) {
             nothing_installed(run);
             // Both are named before anything reaches the unit: not even the provider preflight.
             const std::string damaged = "❌ APK повреждён (не ZIP-архив или обрезан): ";
             EXPECT_GE(in_order(run.unit.lines, {"[2/7] Установка приложений Pellaro…",
                                                 damaged + kit.main_apk.string() + " — скачайте комплект заново",
                                                 damaged + kit.link_apk.string() + " — скачайте комплект заново"}),
                       0)
                 << joined(run.unit.lines);
             EXPECT_EQ(find_line(run.unit.lines, "Launcher AppStore provider preflight:"), -1);
             EXPECT_TRUE(installer::text::starts_with(run.err, "Ошибка: шаг «Установка приложений Pellaro»: " + damaged +
                                                                   kit.link_apk.string()))
                 << run.err;
             // The transcript holds every adb run: none is a push.
             for (const auto& entry : fs::directory_iterator(kit.deploy / "logs")) {
                 if (entry.path().extension() == ".log") {
                     EXPECT_FALSE(installer::text::contains(read_file(entry.path()), " push "));
                 }
             }
             EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, "/data/local/tmp/app-release.apk")));
         }},
        {"app store authority held by a foreign package",
         stock_with({}, {{"appstore_authority_owner", "com.example.appstore"}}), nullptr,
         {{"unit", true}, {"suite_install", false}}, "ContentProvider conflict",
         [&](const ProgramRun& run, const Kit&, const pellaro_test::SimUnit&) {
             nothing_installed(run);
             EXPECT_TRUE(calls_starting(run.unit.calls, {"pm", "uninstall"}).empty());
             EXPECT_TRUE(installed(run.unit.state, "com.example.appstore"));
             EXPECT_NE(find_line(run.unit.lines, "   owner package: com.example.appstore"), -1) << joined(run.unit.lines);
         }},
        {"overlay service that will not stay enabled", stock_with({}, {{"accessibility_enabled_sticks", false}}),
         nullptr, {{"unit", true}, {"suite_install", true}, {"provisioning", true}, {"overlay_access", false}},
         "служба оверлея не включилась",
         [](const ProgramRun& run, const Kit&, const pellaro_test::SimUnit&) {
             EXPECT_TRUE(installed(run.unit.state, installer::CORVANE_MAIN_PKG));
             EXPECT_TRUE(calls_starting(run.unit.calls, {"am", "force-stop"}).empty());
             EXPECT_TRUE(calls_starting(run.unit.calls, {"am", "start"}).empty());
             EXPECT_TRUE(calls_starting(run.unit.calls, {"setprop"}).empty());
             EXPECT_GE(in_order(run.unit.lines, {"✅ Выдача прав завершена.",
                                                 "   [ERROR] floating overlay accessibility: read-back mismatch"}),
                       0)
                 << joined(run.unit.lines);
         }},
    };
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.what);
        auto unit = start_unit(gate.unit);
        Kit kit = make_kit(*unit);
        if (gate.arrange) gate.arrange(*unit, kit);

        const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
        EXPECT_EQ(run.exit_code, 1);
        const fs::path report_file = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
        ASSERT_FALSE(report_file.empty()) << joined(run.unit.lines);
        const auto report = nlohmann::json::parse(read_file(report_file), nullptr, false);
        ASSERT_TRUE(report.is_object()) << report_file;
        Steps steps;
        std::string error;
        for (const auto& step : report["steps"]) {
            steps.emplace_back(step.value("step", ""), step.value("ok", false));
            if (!step.value("ok", false)) error = step.value("error", "");
        }
        EXPECT_EQ(steps, gate.steps) << report["steps"].dump(2);
        EXPECT_EQ(report["result"], "failure");
        EXPECT_TRUE(installer::text::contains(error, gate.error_has)) << error;
        // What to do follows what failed (" — " and the advice).
        EXPECT_TRUE(installer::text::contains(error, " — ")) << error;
        gate.then(run, kit, *unit);
    }
}

// The legacy weather app is removed only on an explicit yes. The kit has no
// suite APKs, so the run ends right after the cleanup.
TEST(DeploymentLegacyWeather, RemovedOnlyWhenTheAnswerIsYes) {
    const std::string question = "com.corvane.meteo is installed. Delete legacy weather package? [Y/N] ";
    struct Case {
        std::string answer;
        std::string after_question;
        bool stays;
    };
    for (const Case& c : {Case{"N", "   skipped legacy weather package: com.corvane.meteo", true},
                          Case{"y", "Удаление: com.corvane.meteo", false}}) {
        SCOPED_TRACE(c.answer);
        auto unit = start_unit(stock_with({{"com.corvane.meteo", installed_app(5)}}));
        const Kit kit = make_kit(*unit, false);
        const ProgramRun run = run_program(*unit, kit, "1\n" + c.answer + "\nq\n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(find_line(run.unit.lines, question + c.after_question), -1) << joined(run.unit.lines);
        EXPECT_EQ(installed(run.unit.state, "com.corvane.meteo"), c.stays);
        EXPECT_NE(find_line(run.unit.lines, "❌ Не найден main APK. Проверенные пути:"), -1);
    }
}

}  // namespace
