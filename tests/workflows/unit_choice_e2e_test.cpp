// The chosen unit through the real program and the real adb client, with two
// simulated units on one adb server: the choice by number, by --serial and by
// ANDROID_SERIAL (each unit's journal shows which one got the commands), a
// unit dropping off mid-deployment, and a command that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "installer/device/unit_choice.h"
#include "installer/provisioning/full_pass.h"
#include "installer/text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using pellaro_test::SimUnit;
using unit_run::find_prefix;
using unit_run::start_unit;

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Two units on the adb server of the second; the serials in adb's list order.
struct TwoUnits {
    std::unique_ptr<SimUnit> first;
    std::unique_ptr<SimUnit> second;
    std::vector<std::string> listed;
};

TwoUnits two_units() {
    TwoUnits units;
    auto started = unit_run::start_units_on_one_server({stock_with({}), stock_with({})});
    units.first = std::move(started[0]);
    units.second = std::move(started[1]);
    const auto devices = pellaro_test::run_adb(*units.second, {"devices", "-l"});
    for (const auto& device : installer::parse_attached_devices(devices.out)) {
        if (device.state == "device") units.listed.push_back(device.serial);
    }
    EXPECT_EQ(units.listed.size(), 2u);
    return units;
}

// A run of the program that provisions; which unit's journal grew.
struct ChoiceRun {
    ProgramRun run;
    std::size_t first_calls = 0;
    std::size_t second_calls = 0;
};

ChoiceRun provision(const TwoUnits& units, const std::string& input, const std::vector<std::string>& options) {
    const Kit kit = make_kit(*units.second, false);
    const std::size_t first_before = pellaro_test::read_journal(*units.first).size();
    ChoiceRun choice;
    choice.run = run_program(*units.second, kit, input, options);
    choice.first_calls = pellaro_test::read_journal(*units.first).size() - first_before;
    choice.second_calls = choice.run.unit.calls.size();
    return choice;
}

void expect_only(const TwoUnits& units, const ChoiceRun& choice, const std::string& serial) {
    const bool first = units.first->serial == serial;
    EXPECT_GT(first ? choice.first_calls : choice.second_calls, 10u) << joined(choice.run.unit.lines);
    EXPECT_EQ(first ? choice.second_calls : choice.first_calls, 0u) << joined(choice.run.unit.lines);
}

TEST(UnitChoice, SeveralUnitsAskForANumberBeforeTheFirstDeviceCommand) {
    const TwoUnits units = two_units();
    ASSERT_EQ(units.listed.size(), 2u);
    const ChoiceRun choice = provision(units, "3\n7\n2\nq\n", {});
    EXPECT_EQ(choice.run.exit_code, 0);
    const auto& lines = choice.run.unit.lines;
    // The menu's prompt shares the line (the console input is not echoed).
    const int asked = find_prefix(lines, "Ваш выбор: Подключено несколько устройств:");
    ASSERT_GE(asked, 0) << joined(lines);
    EXPECT_TRUE(lines[static_cast<std::size_t>(asked) + 1].starts_with("   1. " + units.listed[0] + " — device"));
    EXPECT_TRUE(lines[static_cast<std::size_t>(asked) + 2].starts_with("   2. " + units.listed[1] + " — device"));
    EXPECT_EQ(count_of(lines, "Выберите устройство (1–2, q — назад): Неверный выбор."), 1u) << joined(lines);
    expect_only(units, choice, units.listed[1]);
}

// "q" or an empty line at the chooser goes back to the menu: nothing runs on
// either unit, and no transcript is written for the action not taken.
TEST(UnitChoice, QOrAnEmptyLineAtTheChooserGoesBackToTheMenu) {
    const TwoUnits units = two_units();
    ASSERT_EQ(units.listed.size(), 2u);
    const ChoiceRun choice = provision(units, "3\nq\n3\n\nq\n", {});
    EXPECT_EQ(choice.run.exit_code, 0) << joined(choice.run.unit.lines);
    const auto& lines = choice.run.unit.lines;
    EXPECT_EQ(count_of(lines, "Выберите устройство (1–2, q — назад): Устройство не выбрано."), 2u) << joined(lines);
    EXPECT_EQ(find_prefix(lines, "📝 Журнал: "), -1) << joined(lines);
    EXPECT_NE(find_prefix(lines, "Ваш выбор: Выход."), -1) << joined(lines);
    EXPECT_EQ(choice.first_calls, 0u);
    EXPECT_EQ(choice.second_calls, 0u);
}

TEST(UnitChoice, SerialOptionChoosesUpFrontWithoutAQuestion) {
    const TwoUnits units = two_units();
    ASSERT_EQ(units.listed.size(), 2u);
    const ChoiceRun choice = provision(units, "", {"--provision", "--serial", units.listed[0]});
    // Without the suite the pass leaves the unit not ready, and says so.
    EXPECT_EQ(choice.run.exit_code, 1) << joined(choice.run.unit.lines);
    EXPECT_EQ(find_prefix(choice.run.unit.lines, "Подключено несколько устройств:"), -1);
    expect_only(units, choice, units.listed[0]);
}

TEST(UnitChoice, AndroidSerialVariableChoosesUpFront) {
    const TwoUnits units = two_units();
    ASSERT_EQ(units.listed.size(), 2u);
    ::setenv("ANDROID_SERIAL", units.listed[1].c_str(), 1);
    const ChoiceRun choice = provision(units, "", {"--provision"});
    ::unsetenv("ANDROID_SERIAL");
    // Without the suite the pass leaves the unit not ready, and says so.
    EXPECT_EQ(choice.run.exit_code, 1) << joined(choice.run.unit.lines);
    expect_only(units, choice, units.listed[1]);
}

TEST(UnitChoice, UnitDroppingOffMidDeploymentStopsWithOneMessage) {
    auto unit = start_unit(stock_with({}, {{"drop_after_commands", 30}}));
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--deploy"});
    EXPECT_EQ(run.exit_code, 1);
    const auto& lines = run.unit.lines;
    int lost = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (installer::text::contains(lines[static_cast<std::size_t>(i)], "отключилось")) {
            EXPECT_EQ(lost, -1) << "a second message: " << lines[static_cast<std::size_t>(i)];
            lost = i;
        }
    }
    ASSERT_GE(lost, 0) << joined(lines);
    EXPECT_TRUE(lines[static_cast<std::size_t>(lost)].starts_with("❌ Устройство " + unit->serial + " отключилось"));
    EXPECT_EQ(find_prefix(lines, "✅ Pellaro установлен и настроен."), -1);
    // After the message only what the unit took of the writes and the
    // transcript and report paths follow.
    EXPECT_EQ(find_prefix(lines, "🧾 Записи на ГУ: ", lost), lost + 2) << joined(lines);
    EXPECT_EQ(find_prefix(lines, "📝 Журнал: ", lost), lost + 4) << joined(lines);
    const std::string report_label = "📝 Отчёт: ";
    const int report_line = find_prefix(lines, report_label);
    ASSERT_GE(report_line, 0);
    std::ifstream report_file(
        platform::path_from_utf8(lines[static_cast<std::size_t>(report_line)].substr(report_label.size())));
    const auto report = nlohmann::json::parse(report_file);
    EXPECT_EQ(report["result"], "unit lost");
}

TEST(UnitChoice, CommandThatNeverAnswersEndsWithinTheBoundWithTheMessage) {
    auto unit = start_unit(stock_with({}, {{"never_answer", {"pm list packages"}}}));
    installer::UnitSession& session = unit_run::unit_session();
    session.timing.adb_run = std::chrono::seconds(2);
    bool attached = false;
    const auto start = std::chrono::steady_clock::now();
    const auto run = unit_run::run_on_unit(*unit, [&] {
        installer::ActionRecord record;
        attached = installer::grant_permissions_for_installed_apps(session, record);
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(attached);
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_NE(unit_run::find_line(run.lines, "⏱ Нет ответа за 2 с: adb shell pm list packages -3 (ГУ " +
                                                 unit->serial + "); команда остановлена."),
              -1)
        << joined(run.lines);
    EXPECT_NE(unit_run::find_line(run.lines, "⚠️ Не найдено пользовательских пакетов. Проверьте подключение."), -1);
}

TEST(UnitChoice, InterruptDuringACommandThatNeverAnswersEndsWith130) {
    auto unit = start_unit(stock_with({}, {{"never_answer", {"pm list packages"}}}));
    const Kit kit = make_kit(*unit, false);
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    // coreutils' timeout sends the interrupt while the program waits for the
    // hung command (its general bound is two minutes).
    const auto outcome = platform::run_process(
        {"/usr/bin/timeout", {"--preserve-status", "-s", "INT", "10", (kit.deploy / "install").string(), "--no-pause", "--provision"},
         std::string(), std::chrono::minutes(1)});
    EXPECT_EQ(outcome.exit_status, 130) << outcome.out << outcome.err;
    EXPECT_TRUE(installer::text::contains(outcome.out, "Операция прервана.")) << outcome.out;
    bool hung = false;
    for (const auto& call : pellaro_test::read_journal(*unit)) {
        if (installer::text::join(call.words, " ") == "pm list packages -3") hung = true;
    }
    EXPECT_TRUE(hung);
}

}  // namespace
