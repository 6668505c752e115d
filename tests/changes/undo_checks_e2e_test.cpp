// What --undo checks on the simulated unit: each value it puts back is read
// again, the report it is given must be a run's and hold the writes it names,
// the unit must be the run's, and an app removed since takes its values along.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;
using installer::text::contains;

// Whether one of the calls changed the unit.
bool changed_unit(const std::vector<pellaro_test::JournalRecord>& calls) {
    return std::any_of(calls.begin(), calls.end(), [](const auto& call) { return !unit_run::only_reads(call.words); });
}

bool printed(const ProgramRun& run, const std::string& needle) {
    return std::any_of(run.unit.lines.begin(), run.unit.lines.end(),
                       [&](const std::string& line) { return contains(line, needle); });
}

// A run's report of one setting changed from `before` to `after`, with the
// write that changed it when `with_write`.
std::string setting_report(const std::string& serial, const std::string& name_space, const std::string& name,
                           const std::string& before, const std::string& after, bool with_write,
                           const std::string& unit_extra = "") {
    const nlohmann::json subject = {{"kind", "setting"}, {"namespace", name_space}, {"name", name}};
    nlohmann::json writes = nlohmann::json::array();
    if (with_write) {
        writes.push_back({{"command", "shell settings put " + name_space + " " + name + " " + after},
                          {"subject", subject}, {"before", before}, {"ok", true}, {"outcome", "done"}});
    }
    nlohmann::json unit = {{"serial", serial}};
    if (!unit_extra.empty()) unit.update(nlohmann::json::parse(unit_extra));
    return nlohmann::json{{"action", "provision"},
                          {"unit", unit},
                          {"changes",
                           {{"writes", writes},
                            {"values", {{{"subject", subject}, {"before", before}, {"after", after}, {"wrote", after}}}}}}}
        .dump();
}

fs::path write_file(const Kit& kit, const std::string& name, const std::string& text) {
    const fs::path path = kit.root / name;
    std::ofstream(path) << text;
    return path;
}

// The undo report's step "undo" and its error.
std::string undo_step_error(const Kit& kit) {
    const fs::path report = pellaro_test::newest_report(kit.deploy / "logs", "undo");
    if (report.empty()) return "";
    std::ifstream in(report);
    const auto json = nlohmann::json::parse(in);
    for (const auto& step : json["steps"]) {
        if (step.value("step", "") == "undo") return step.value("error", "");
    }
    return "";
}

TEST(UndoChecks, AValueTheUnitDoesNotKeepIsAFailureNamedInTheReport) {
    auto unit = unit_run::start_unit({{"extends", "stock"}, {"traits", {{"accessibility_enabled_sticks", false}}}});
    const Kit kit = make_kit(*unit, false);
    pellaro_test::run_adb(*unit, {"shell", "settings", "put", "secure", "accessibility_enabled", "0"});
    const fs::path report =
        write_file(kit, "run.json", setting_report(unit->serial, "secure", "accessibility_enabled", "1", "0", true));

    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", report.string()});
    EXPECT_EQ(undo.exit_code, 1) << joined(undo.unit.lines);
    EXPECT_FALSE(printed(undo, "✓ secure accessibility_enabled")) << joined(undo.unit.lines);
    const std::string failure = "❌ secure accessibility_enabled: 0 → 1: устройство не сохранило значение (сейчас 0)";
    EXPECT_TRUE(printed(undo, failure)) << joined(undo.unit.lines);
    EXPECT_EQ(unit_run::secure_setting(undo.unit.state, "accessibility_enabled"), "0");
    EXPECT_TRUE(undo_step_error(kit).starts_with(failure)) << undo_step_error(kit);
}

TEST(UndoChecks, APlansReportIsRefusedBeforeAnyUnitCommand) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit, false);
    ASSERT_EQ(run_program(*unit, kit, "", {"--provision", "--plan"}).exit_code, 0);
    const fs::path plan = pellaro_test::newest_report(kit.deploy / "logs", "provision-plan");
    ASSERT_FALSE(plan.empty());

    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", plan.string()});
    EXPECT_EQ(undo.exit_code, 1);
    EXPECT_TRUE(contains(undo.err, "отчёт плана (provision-plan)")) << undo.err;
    EXPECT_TRUE(undo.unit.calls.empty()) << undo.unit.calls.size();
}

// An edited report: a value with no write, a namespace the settings service
// has not. Neither is written; each is named as refused, not as a lost link.
TEST(UndoChecks, ValuesWithoutTheirWriteOrOutsideTheSettingsNamespacesAreLeftAlone) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit, false);
    pellaro_test::run_adb(*unit, {"shell", "settings", "put", "global", "adb_enabled", "1"});
    struct Case {
        std::string name_space;
        bool with_write;
        std::string said;
    };
    for (const Case& c : {Case{"global", false, "❌ global adb_enabled: в отчёте нет записи прогона"},
                          Case{"evil", true, "❌ evil adb_enabled: «evil» — не пространство настроек"}}) {
        const fs::path report =
            write_file(kit, "edited.json", setting_report(unit->serial, c.name_space, "adb_enabled", "0", "1", c.with_write));
        const ProgramRun undo = run_program(*unit, kit, "", {"--undo", report.string()});
        EXPECT_EQ(undo.exit_code, 1) << c.name_space;
        EXPECT_TRUE(printed(undo, c.said)) << joined(undo.unit.lines);
        EXPECT_FALSE(printed(undo, "проверьте подключение")) << joined(undo.unit.lines);
        EXPECT_FALSE(changed_unit(undo.unit.calls)) << c.name_space;
        EXPECT_EQ(unit_run::global_setting(undo.unit.state, "adb_enabled"), "1");
    }
}

// A report names the unit by its own serial number, model and release: under
// another serial (the same unit over another transport) the undo goes on only
// when the unit now is that one.
TEST(UndoChecks, AnotherSerialIsTakenOnlyForTheSameUnit) {
    const std::string recorded = R"({"model": "Pellaro_Head_Unit", "android_release": "11", "sdk": 30})";
    struct Case {
        std::string serialno;  // the unit's ro.serialno
        int exit_code;
        std::string value_after;
    };
    for (const Case& c : {Case{"HU-0001", 0, "0"}, Case{"HU-0002", 1, "1"}}) {
        auto unit = unit_run::start_unit({{"extends", "stock"}, {"properties", {{"ro.serialno", c.serialno}}}});
        const Kit kit = make_kit(*unit, false);
        pellaro_test::run_adb(*unit, {"shell", "settings", "put", "global", "package_verifier_enable", "1"});
        const fs::path report = write_file(
            kit, "usb.json", setting_report("HU-0001", "global", "package_verifier_enable", "0", "1", true, recorded));
        const ProgramRun undo = run_program(*unit, kit, "", {"--undo", report.string(), "--serial", unit->serial});
        EXPECT_EQ(undo.exit_code, c.exit_code) << c.serialno << joined(undo.unit.lines);
        EXPECT_EQ(unit_run::global_setting(undo.unit.state, "package_verifier_enable"), c.value_after) << c.serialno;
        EXPECT_EQ(changed_unit(undo.unit.calls), c.exit_code == 0) << c.serialno;
        EXPECT_EQ(printed(undo, "не то устройство, на котором был прогон (HU-0001)"), c.exit_code != 0);
        EXPECT_NE(unit_run::find_prefix(undo.unit.lines, "↩ Отмена изменений по отчёту"), -1);
        EXPECT_TRUE(printed(undo, "), устройство " + unit->serial + ":")) << joined(undo.unit.lines);
    }
}

// The run's report of one unit is not put onto another.
TEST(UndoChecks, AReportOfOneUnitIsNotPutOntoAnother) {
    auto units = unit_run::start_units_on_one_server({{{"extends", "stock"}}, {{"extends", "stock"}}});
    const pellaro_test::SimUnit& worked = *units[0];
    const pellaro_test::SimUnit& other = *units[1];
    const Kit kit = make_kit(*units.back(), false);
    pellaro_test::run_adb(other, {"-s", other.serial, "shell", "getprop", "ro.build.version.sdk"});
    const ProgramRun pass_run = run_program(worked, kit, "", {"--provision", "--serial", worked.serial});
    // A unit without the suite is not ready after the pass: it ends with 1.
    ASSERT_EQ(pass_run.exit_code, 1);
    const fs::path pass = pellaro_test::newest_report(kit.deploy / "logs", "provision");
    // The other unit holds what the pass left on the first.
    const auto left = pass_run.unit.state["settings"]["global"];
    for (const auto& [name, value] : left.items()) {
        pellaro_test::run_adb(other, {"-s", other.serial, "shell", "settings", "put", "global", name, value.get<std::string>()});
    }
    const std::size_t other_commands = pellaro_test::read_journal(other).size();

    const ProgramRun undo = run_program(other, kit, "", {"--undo", pass.string(), "--serial", other.serial});
    EXPECT_EQ(undo.exit_code, 1) << joined(undo.unit.lines);
    EXPECT_EQ(undo.unit.state["settings"]["global"], left);
    const auto journal = pellaro_test::read_journal(other);
    const std::vector<pellaro_test::JournalRecord> since(journal.begin() + static_cast<std::ptrdiff_t>(other_commands),
                                                        journal.end());
    EXPECT_FALSE(changed_unit(since));
}

TEST(UndoChecks, ValuesOfAnAppRemovedSinceAreSaidToHaveGoneWithIt) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit, false);
    // A unit without the suite is not ready after the pass: it ends with 1.
    ASSERT_EQ(run_program(*unit, kit, "", {"--provision"}).exit_code, 1);
    const fs::path pass = pellaro_test::newest_report(kit.deploy / "logs", "provision");
    pellaro_test::run_adb(*unit, {"uninstall", "com.radiowave.fm"});

    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", pass.string()});
    EXPECT_EQ(undo.exit_code, 0) << joined(undo.unit.lines);
    EXPECT_EQ(std::count_if(undo.unit.lines.begin(), undo.unit.lines.end(),
                            [](const std::string& line) { return contains(line, "ℹ️ com.radiowave.fm удалено после прогона"); }),
              1);
    EXPECT_FALSE(printed(undo, "значение сейчас не прочитано")) << joined(undo.unit.lines);
}

// Values a settings list cannot show whole come back byte for byte, and the
// undo reads each back whole to say so.
TEST(UndoChecks, ValuesWithLineBreaksAndTrailingBlanksComeBackWhole) {
    for (const std::string& before : {std::string("line1\nline2"), std::string("x\n"), std::string("x  ")}) {
        auto unit = unit_run::start_unit({{"extends", "stock"}, {"settings", {{"secure", {{"odd_value", "1"}}}}}});
        const Kit kit = make_kit(*unit, false);
        const fs::path report = write_file(kit, "run.json", setting_report(unit->serial, "secure", "odd_value", before, "1", true));
        const ProgramRun undo = run_program(*unit, kit, "", {"--undo", report.string()});
        EXPECT_EQ(undo.exit_code, 0) << joined(undo.unit.lines);
        EXPECT_EQ(unit_run::secure_setting(undo.unit.state, "odd_value"), before);
        EXPECT_FALSE(printed(undo, "не сохранило")) << joined(undo.unit.lines);
    }
}

// What no undo puts back, the apps the run installed and their data, is
// named with what to do.
TEST(UndoChecks, TheAppsTheRunInstalledAreNamedAsNotPutBack) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit);
    ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);
    const fs::path deploy = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", deploy.string()});
    for (const std::string package : {"com.corvane.client", "com.corvane.link"}) {
        EXPECT_TRUE(printed(undo, "ℹ️ Не возвращается: приложение " + package + ", установленное прогоном, и его данные — "
                                  "если оно не нужно, удалите его вручную: adb -s " + unit->serial + " uninstall " + package))
            << joined(undo.unit.lines);
    }
}

}  // namespace


