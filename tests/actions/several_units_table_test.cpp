// The console lines of a run on several units: a step's progress line and the
// table of outcomes, aligned whatever the lengths of serials and models.
#include <gtest/gtest.h>

#include "installer/actions/several_units.h"

namespace {

using installer::UnitOutcome;

// Hand-built step and unit outcomes go straight into the formatting functions, and the returned
// text is compared whole, so no adb or program run is involved. step_progress_line turns one step
// into a line; outcome_table turns a list of outcomes into a title, a heading and the unit rows.
// The last test also passes single outcomes to result_line and shown_result. Spaces are part of
// the expected strings, so a changed label or column width means changing these literals too.
TEST(SeveralUnitsTable, StepLinesNameTheStepInTheTechniciansWords) {
    // The failed install's 2.5 seconds are not in its line, but its message is. A step name
    // without a label of its own, like something_new, is shown as it stands.
    const std::vector<std::tuple<installer::StepOutcome, std::string>> cases = {
        {{"unit", true, 0, ""}, "   U1: ✅ подключение"},
        {{"provisioning", false, 0, ""}, "   U1: ❌ права и настройки"},
        // A failed step says why.
        {{"suite_install", false, 2.5, "Install failed: app-release.apk: Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"},
         "   U1: ❌ установка Pellaro — Install failed: app-release.apk: Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"},
        {{"install Радио.apk", true, 0, ""}, "   U1: ✅ установка Радио.apk"},
        {{"something_new", true, 0, ""}, "   U1: ✅ something_new"}};
    for (const auto& [step, line] : cases) EXPECT_EQ(installer::step_progress_line("U1", step), line);
}

TEST(SeveralUnitsTable, RowsAreAlignedAndSayEachUnitsResultAndWhy) {
    // An empty model, reason or log becomes a dash, a log path is cut to its file name, and
    // seconds are rounded: 14.4 shows as 14, 3.6 as 4 and 0.2 as 0.
    const std::vector<UnitOutcome> outcomes = {
        {"127.0.0.1:40001", "Кар_ГУ", installer::RunResult::success, 14.4, "/logs/a.log", "", {}},
        {"R58M", "", installer::RunResult::unit_lost, 3.6, "/logs/b.log", "устройство отключилось", {}},
        {"emulator-5554", "sdk_x86", installer::RunResult::interrupted, 0.2, "", "работа прервана", {}},
        {"X", "m", installer::RunResult::failure, 120, "/logs/d.log", "шаг «unit»: нет готового устройства", {}}};
    const auto lines = installer::outcome_table(outcomes);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "📊 Итог по устройствам: готово к работе 1 из 4");
    EXPECT_EQ(lines[1], "      Устройство       Модель   Итог         Время  Причина                              Журнал");
    EXPECT_EQ(lines[2], "   ✅ 127.0.0.1:40001  Кар_ГУ   готово       14 с   —                                    a.log");
    EXPECT_EQ(lines[3], "   ❌ R58M             —        отключилось  4 с    устройство отключилось               b.log");
    EXPECT_EQ(lines[4], "   ❌ emulator-5554    sdk_x86  прервано     0 с    работа прервана                      —");
    EXPECT_EQ(lines[5], "   ❌ X                m        ошибка       120 с  шаг «unit»: нет готового устройства  d.log");
}

// A shift's runs: a unit run again keeps one row, its last run's, and a run
// that ended with a warning is a unit needing a hand, the warning its reason.
TEST(SeveralUnitsTable, EachUnitIsOneRowByItsLastRunAndAWarningNeedsAHand) {
    UnitOutcome warned{"W", "m", installer::RunResult::success, 30, "/logs/w.log",
                       "основное приложение не запустилось", {}};
    // The stored result stays success; the table still has to show this unit as needing a hand.
    warned.report.warnings = {"основное приложение не запустилось"};
    const std::vector<UnitOutcome> runs = {
        {"A", "m", installer::RunResult::unit_lost, 3, "/logs/a1.log", "устройство отключилось", {}},
        {"B", "m", installer::RunResult::success, 20, "/logs/b.log", "", {}},
        warned,
        {"A", "m", installer::RunResult::success, 25, "/logs/a2.log", "", {}}};
    const auto lines = installer::outcome_table(runs);
    // Four runs of three units: title, heading and three rows. A keeps its first place but shows
    // the time and log of its second run.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "📊 Итог по устройствам: готово к работе 2 из 3");
    EXPECT_EQ(lines[2], "   ✅ A           m       готово               25 с   —                                   a2.log");
    EXPECT_EQ(lines[3], "   ✅ B           m       готово               20 с   —                                   b.log");
    EXPECT_EQ(lines[4], "   ⚠️ W           m       нужно вмешательство  30 с   основное приложение не запустилось  w.log");
    EXPECT_EQ(installer::result_line(warned), "■ ⚠️ W: нужно вмешательство за 30 с — основное приложение не запустилось");
    EXPECT_EQ(installer::shown_result(runs[1]), installer::RunResult::success);
}

}  // namespace
