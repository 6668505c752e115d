// The workflows' decisions through the fake runner: which commands go to the
// unit, in which order, for which answers; no adb, no unit, milliseconds each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/device/adb.h"
#include "installer/provisioning/full_pass.h"
#include "installer/text.h"
#include "installer/workflows/deploy.h"
#include "installer/actions/unit_action.h"
#include "platform/paths.h"
#include "tests/support/fake_runner.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using pellaro_test::FakeRunner;
using pellaro_test::fake_session;

const std::string SERIAL = "R58M123ABC";
const std::string ONE_UNIT = "List of devices attached\n" + SERIAL + "          device usb:1-1 product:hu model:Head_Unit device:hu transport_id:1\n";

std::vector<std::string> printed_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const auto line : installer::text::split_lines(text)) lines.emplace_back(line);
    return lines;
}

// Runs the operation with standard output captured; its lines.
template <typename Operation>
std::vector<std::string> printed_by(Operation operation) {
    testing::internal::CaptureStdout();
    operation();
    return printed_lines(testing::internal::GetCapturedStdout());
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// No log folder beside a program in these tests: logs go below the temporary folder.
class WorkflowDecisions : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("pellaro-decisions-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        kit_.SCRIPT_DIR = root_ / "deploy";
        kit_.APK_DIR = root_;
        kit_.OTHER_APKS_PATH = root_ / "deploy" / "other_apks";
        runner_.answer("adb devices", {0, ONE_UNIT, ""});
    }
    void TearDown() override { fs::remove_all(root_); }

    // A suite APK (a whole archive with a manifest entry) with its build
    // metadata beside it (no APK tool needed).
    void kit_apk(const std::vector<std::string>& parts, const std::string& package, int code) {
        const fs::path apk = root_ / installer::apk_candidate_path(parts);
        fs::create_directories(apk.parent_path());
        std::ofstream(apk, std::ios::binary) << pellaro_test::build_zip({{"AndroidManifest.xml", "manifest"}});
        std::ofstream(apk.parent_path() / "output-metadata.json")
            << R"({"applicationId": ")" << package << R"(", "elements": [{"versionCode": )" << code
            << R"(, "versionName": "2.0"}]})";
    }

    // A session through the fake runner, with the kit below the temporary folder.
    installer::UnitSession kit_session() {
        installer::UnitSession session = fake_session(runner_);
        session.kit = kit_;
        return session;
    }

    fs::path root_;
    installer::InstallerConfig kit_;
    FakeRunner runner_;
};

TEST_F(WorkflowDecisions, EveryDeviceCommandNamesTheChosenUnit) {
    runner_.answer("adb -s " + SERIAL + " shell pm list packages -3", {0, "package:com.example.one\n", ""});
    installer::UnitSession session = kit_session();
    installer::ActionRecord record;
    printed_by([&] { installer::grant_permissions_for_installed_apps(session, record); });
    ASSERT_GT(runner_.commands.size(), 10u);
    EXPECT_EQ(runner_.commands.front(), "adb devices -l");
    for (std::size_t i = 1; i < runner_.commands.size(); ++i) {
        EXPECT_TRUE(runner_.commands[i].starts_with("adb -s " + SERIAL + " shell ")) << runner_.commands[i];
    }
    EXPECT_EQ(session.serial, SERIAL);
    EXPECT_EQ(session.model, "Head_Unit");
}

TEST_F(WorkflowDecisions, UnitNamedUpFrontButNotAttachedRunsNothingOnAnyUnit) {
    installer::UnitSession session = kit_session();
    session.serial = "OTHER-UNIT";
    installer::ActionRecord record;
    const auto lines = printed_by([&] { EXPECT_FALSE(installer::grant_permissions_for_installed_apps(session, record)); });
    EXPECT_EQ(runner_.commands, std::vector<std::string>{"adb devices -l"});
    EXPECT_TRUE(has_line(lines, "⚠️ Выбранное устройство OTHER-UNIT не найдено среди готовых к работе.")) << lines[0];
    EXPECT_TRUE(has_line(lines, "❌ Нет подключения к ГУ."));
}

TEST_F(WorkflowDecisions, UnitThatLeavesTheBusStopsTheActionWithOneMessage) {
    installer::UnitSession session = kit_session();
    runner_.answer("adb -s " + SERIAL + " shell pm list packages -3", {0, "package:com.example.one\npackage:com.example.two\n", ""});
    // The unit goes after its first package report.
    runner_.answer("adb -s " + SERIAL + " shell dumpsys package com.example.one",
                   {1, "", "adb: device '" + SERIAL + "' not found\n"});
    runner_.on_command = [&](const std::string& command) {
        if (command.ends_with("dumpsys package com.example.one")) {
            runner_.answer("adb devices", {0, "List of devices attached\n", ""});  // from now on adb lists no unit
        }
    };
    const auto lines = printed_by([&] {
        EXPECT_FALSE(installer::run_unit_action(session, {"provision", installer::grant_permissions_for_installed_apps}));
    });
    EXPECT_TRUE(session.unit_lost);
    const std::string lost = "❌ Устройство " + SERIAL + " отключилось. Работа остановлена; подключите его и повторите --provision.";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lost), 1) << installer::text::join(lines, "\n");
    // Nothing was sent to the unit after the command that found it gone.
    ASSERT_GE(runner_.commands.size(), 2u);
    EXPECT_EQ(runner_.commands.back(), "adb devices -l");
    EXPECT_EQ(runner_.commands[runner_.commands.size() - 2], "adb -s " + SERIAL + " shell dumpsys package com.example.one");
}

TEST_F(WorkflowDecisions, CommandPastItsLimitNamesTheCommandAndTheUnitAndFailsLikeAFailedCommand) {
    installer::UnitSession session = kit_session();
    session.serial = SERIAL;
    runner_.answer("adb -s " + SERIAL + " shell pm list packages -3", {0, "", "", true});
    const auto lines = printed_by([&] { EXPECT_TRUE(installer::get_user_packages(session).empty()); });
    EXPECT_EQ(lines, std::vector<std::string>{"⏱ Нет ответа за 120 с: adb shell pm list packages -3 (ГУ " + SERIAL +
                                              "); команда остановлена."});
    // The unit is still listed, so the run goes on.
    EXPECT_EQ(runner_.commands.back(), "adb devices -l");
    EXPECT_FALSE(session.unit_lost);
}

TEST_F(WorkflowDecisions, DeploymentEndsWithAWarningNamingTheFailedStepsInsteadOfSuccess) {
    kit_apk(installer::CORVANE_APK_MAIN_CANDIDATES[1], installer::CORVANE_MAIN_PKG, 100);
    kit_apk(installer::CORVANE_APK_LINK_CANDIDATES[1], installer::CORVANE_LINK_PKG, 100);
    const std::string unit = "adb -s " + SERIAL + " shell ";
    runner_.answer(unit + "pm path ", {1, "", ""});  // nothing but the suite is installed
    // Both suite apps installed in an older version; the overlay service sticks.
    for (const auto& package : {installer::CORVANE_MAIN_PKG, installer::CORVANE_LINK_PKG}) {
        runner_.answer(unit + "pm path " + package, {0, "package:/data/app/" + package + "/base.apk\n", ""});
        runner_.answer(unit + "dumpsys package " + package,
                       {0, "Packages:\n  Package [" + package + "] (1):\n    versionCode=50 minSdk=21\n    versionName=1.0\n" +
                               "    com.corvane.hu.service.FloatingOverlayAccessibilityService\n", ""});
    }
    runner_.answer(unit + "<<< pm install", {0, "Success\n", ""});
    runner_.answer(unit + "settings get secure enabled_accessibility_services",
                   {0, installer::CORVANE_FLOATING_OVERLAY_ACCESSIBILITY + "\n", ""});
    runner_.answer(unit + "settings get secure accessibility_enabled", {0, "1\n", ""});
    // pm list packages -3 fails for a moment: the pass finds no user packages.
    runner_.answer(unit + "pm list packages -3", {1, "", "cmd: Can't find service: package\n"});
    // Neither activity starts; monkey finds nothing to run.
    runner_.answer(unit + "am start -n ", {0, "Starting: Intent { cmp=x }\n", "Error type 3\nError: Activity class {x} does not exist.\n"});
    runner_.answer(unit + "monkey ", {0, "** No activities found to run, monkey aborted.\n", ""});

    installer::UnitSession session = kit_session();
    bool deployed = true;
    const auto lines = printed_by([&] {
        installer::ActionRecord record;
        deployed = installer::install_pellaro(session, record);
    });
    EXPECT_FALSE(deployed);
    EXPECT_FALSE(has_line(lines, "✅ Pellaro установлен и настроен."));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "⚠️ Pellaro установлен, но не всё получилось: выдача прав (не найдено пользовательских пакетов), запуск Corvane.");
    // Wi-Fi and the launcher went as usual, so they are not named.
    EXPECT_TRUE(has_line(lines, "   ✓ Wi-Fi включён (+ persist.service.wifi.ipcp=false)."));
    EXPECT_TRUE(has_line(lines, "   ✓ Лаунчер перезапущен через HOME intent"));
}

}  // namespace
