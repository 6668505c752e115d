// What a report says about a failure: the step's error taken from the failure
// line the technician saw (the package manager's reason included), the
// one-line reason of an action, and the file names of its transcript and
// report, whatever the unit's serial holds.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "installer/device/unit_session.h"
#include "installer/actions/run_report.h"
#include "installer/actions/unit_action.h"

namespace {


TEST(StepError, FailedStepCarriesTheLastFailureLineShownDuringItAndWhatToDo) {
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
        // The package manager's reason is on the line after "Install failed: FILE:".
        {{"Install: app-release.apk", "Install failed: app-release.apk:",
          "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]", "Corvane APK install finished?"},
         "suite_install",
         "Install failed: app-release.apk: Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE] — "},
        {{"❌ Таймаут при удалении com.corvane.client", "   пробую дальше"}, "suite_install",
         "❌ Таймаут при удалении com.corvane.client — "},
        {{"     ✓ android.permission.CAMERA", "     ✗ android.permission.READ_LOGS – не может быть выдано через ADB"},
         "provisioning", "✗ android.permission.READ_LOGS – не может быть выдано через ADB — "},
        // No failure line: what the step is.
        {{"▶ Выдача прав для: com.example"}, "overlay_access", "служба оверлея не включилась — "},
        {{}, "unit", "нет готового устройства — "},
    };
    for (const auto& [lines, step, error_head] : cases) {
        installer::ActionRecord record;
        for (const auto& line : lines) installer::note_console_line(record, line);
        EXPECT_FALSE(installer::note_step(record, step, false));
        ASSERT_EQ(record.steps.size(), 1u);
        const std::string& error = record.steps.back().error;
        EXPECT_TRUE(error.starts_with(error_head)) << error;
        EXPECT_EQ(error.substr(error_head.size()), installer::step_advice(step, record.steps.back().error.substr(0, error_head.size() - 5))) << error;
        // The next step starts with no failure line of its own.
        EXPECT_TRUE(installer::note_step(record, "wifi", true));
        EXPECT_EQ(record.steps.back().error, "");
    }
}

TEST(RunReportReason, NamesTheFirstFailedStepElseWhatTheResultSays) {
    installer::RunReport report;
    report.result = "success";
    EXPECT_EQ(installer::failure_reason(report), "");
    report.result = "failure";
    report.steps = {{"unit", true, 0, ""}, {"suite_install", false, 1, "Install failed: X — повторите"},
                    {"provisioning", false, 1, "позже"}};
    EXPECT_EQ(installer::failure_reason(report), "шаг «Установка приложений Pellaro»: Install failed: X — повторите");
    report.steps.clear();
    report.result = "unit lost";
    EXPECT_EQ(installer::failure_reason(report), "устройство отключилось во время работы — подключите его и повторите");
}

// The serials of real units (adb's, as it lists them: a leading blank, a
// wireless debugging name, an address) give names every file system takes.
TEST(LogFileStem, TheMomentTheUnitsSerialInPlainLettersAndTheAction) {
    std::tm moment{};
    moment.tm_year = 2026 - 1900;
    moment.tm_mon = 11;
    moment.tm_mday = 31;
    moment.tm_hour = 22;
    moment.tm_min = 30;
    moment.tm_sec = 5;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" GS101200400611", "2026-12-31_22-30-05__GS101200400611_deploy"},
        {"adb-XXX-XXX (2)._adb-tls-connect._tcp", "2026-12-31_22-30-05_adb-XXX-XXX__2_._adb-tls-connect._tcp_deploy"},
        {"127.0.0.1:5555", "2026-12-31_22-30-05_127.0.0.1_5555_deploy"},
        {"", "2026-12-31_22-30-05_no-unit_deploy"},
    };
    for (const auto& [serial, stem] : cases) EXPECT_EQ(installer::log_file_stem(moment, serial, "deploy"), stem);
}

}  // namespace
