// What a report says about a failure: the step's error taken from the failure
// line the technician saw (the package manager's reason included), and the
// one-line reason of an action.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "installer/device/unit_session.h"
#include "installer/actions/run_report.h"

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
        EXPECT_EQ(error.substr(error_head.size()), installer::step_advice(step)) << error;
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
    EXPECT_EQ(installer::failure_reason(report), "шаг «suite_install»: Install failed: X — повторите");
    report.steps.clear();
    report.result = "unit lost";
    EXPECT_EQ(installer::failure_reason(report), "устройство отключилось во время работы — подключите его и повторите");
}

}  // namespace
