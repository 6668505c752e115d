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
        EXPECT_NE(unit_run::find_prefix(undo.unit.lines, "↩ Отмена изменений на ГУ " + unit->serial + " ("), -1)
            << joined(undo.unit.lines);
        EXPECT_TRUE(printed(undo, "по отчёту " + report.string() + " (provision, значений: 1):")) << joined(undo.unit.lines);
    }
}

// A run's report holds who its unit is, as the run's start read it; its undo
// checks that identity, serial number first: under another serial (the unit
// reached over the network during the run, over USB now) it goes on for the
// same unit, and refuses another unit, or a unit whose build is not the
// recorded one, naming what differs, before it writes anything.
TEST(UndoChecks, TheRecordedIdentityDecidesWhetherTheUnitIsTheRunsWhateverItsSerial) {
    const nlohmann::json identity = {{"ro.serialno", "HU-7"}, {"ro.build.fingerprint", "vendor/hu:11/B1"}};
    auto units = unit_run::start_units_on_one_server(
        {{{"extends", "stock"}, {"properties", identity}}, {{"extends", "stock"}, {"properties", {{"ro.serialno", "HU-8"}}}}});
    const pellaro_test::SimUnit* unit = units[0].get();
    const pellaro_test::SimUnit* other = units[1].get();
    const Kit kit = make_kit(*units.back(), false);
    // A unit without the suite is not ready after the pass: it ends with 1.
    const ProgramRun pass = run_program(*unit, kit, "", {"--provision", "--serial", unit->serial});
    ASSERT_EQ(pass.exit_code, 1);
    auto report = nlohmann::json::parse(read_file(pellaro_test::newest_report(kit.deploy / "logs", "provision")));
    EXPECT_EQ(report["unit"]["identity"],
              (nlohmann::json{{"serialno", "HU-7"}, {"model", "Head Unit"}, {"android_release", "11"}, {"sdk", 30},
                              {"fingerprint", "vendor/hu:11/B1"}}));
    const auto left = pass.unit.state["settings"];
    ASSERT_FALSE(report["changes"]["values"].empty());
    // A setting the pass found "null" is marked: the unit's answer cannot tell unset from the text.
    int nulls = 0;
    for (const auto& value : report["changes"]["values"]) {
        if (value["before"] != "null") continue;
        ++nulls;
        EXPECT_EQ(value.value("before_null", ""), "unknown") << value.dump();
    }
    EXPECT_GT(nulls, 0);
    report["unit"]["serial"] = "192.168.1.20:5555";  // as a run over the network names it
    const fs::path over_network = write_file(kit, "network.json", report.dump());
    report["unit"]["serial"] = unit->serial;
    report["unit"]["identity"]["fingerprint"] = "vendor/hu:11/B0";
    const fs::path other_build = write_file(kit, "build.json", report.dump());
    // The run's record carries the same identity in its head.
    fs::path record_file = report["transcript"].get<std::string>();
    record_file.replace_extension(".record.jsonl");
    std::string record = read_file(record_file);
    auto head = nlohmann::json::parse(record.substr(0, record.find('\n')));
    EXPECT_EQ(head.value("serialno", ""), "HU-7");
    EXPECT_EQ(head.value("fingerprint", ""), "vendor/hu:11/B1");
    head["serial"] = "192.168.1.20:5555";
    const fs::path record_over_network = write_file(kit, "network.record.jsonl", head.dump() + record.substr(record.find('\n')));

    struct Case {
        const pellaro_test::SimUnit* unit;
        fs::path report;
        std::string said;  // what differs; empty: none, the undo goes on
    };
    for (const Case& c : {Case{other, over_network, "не совпадает ro.serialno: в отчёте HU-7, сейчас HU-8"},
                          Case{unit, other_build,
                               "не совпадает сборка: в отчёте vendor/hu:11/B0, сейчас vendor/hu:11/B1"},
                          Case{other, record_over_network, "не совпадает ro.serialno: в отчёте HU-7, сейчас HU-8"},
                          Case{unit, record_over_network, ""}, Case{unit, over_network, ""}}) {
        // The unit holds what the run left again before each undo that goes on.
        if (c.said.empty()) {
            for (const std::string name_space : {"global", "secure", "system"}) {
                const nlohmann::json settings = left.value(name_space, nlohmann::json::object());
                for (const auto& [name, value] : settings.items()) {
                    if (value.is_string()) {
                        pellaro_test::run_adb(*unit, {"-s", unit->serial, "shell", "settings", "put", name_space, name,
                                                      value.get<std::string>()});
                    }
                }
            }
        }
        const ProgramRun undo =
            run_program(*c.unit, kit, "", {"--undo", c.report.string(), "--serial", c.unit->serial});
        EXPECT_EQ(undo.exit_code, c.said.empty() ? 0 : 1) << c.said << joined(undo.unit.lines);
        EXPECT_EQ(changed_unit(undo.unit.calls), c.said.empty()) << c.said;
        EXPECT_TRUE(c.said.empty() || printed(undo, c.said)) << c.said << joined(undo.unit.lines);
        // Refused: the unit keeps what the run left; gone on: the values are back.
        EXPECT_TRUE(c.unit != unit || (undo.unit.state["settings"] == left) == !c.said.empty()) << c.said;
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

// A value "null" before the run: the settings command prints it both for a
// setting that is not set and for one holding the text "null". The report's
// mark says which: the text goes back with "settings put", a setting not set
// (or a report without the mark) is deleted, and one the unit could not tell
// is deleted and said to be so.
TEST(UndoChecks, ANullBeforeTheRunGoesBackAsTheReportsMarkSays) {
    struct Case {
        const char* mark;  // none: a report without it
        bool text_kept;    // the unit holds the text "null" after the undo
        bool said;         // the undo says it could not be told
    };
    for (const Case& c : {Case{nullptr, false, false}, Case{"unset", false, false}, Case{"text", true, false},
                          Case{"unknown", false, true}}) {
        const std::string mark = c.mark ? c.mark : "none";
        auto unit = unit_run::start_unit({{"extends", "stock"}, {"settings", {{"secure", {{"odd_value", "1"}}}}}});
        const Kit kit = make_kit(*unit, false);
        auto report = nlohmann::json::parse(setting_report(unit->serial, "secure", "odd_value", "null", "1", true));
        if (c.mark) report["changes"]["values"][0]["before_null"] = c.mark;
        const fs::path file = write_file(kit, "run.json", report.dump());
        const ProgramRun undo = run_program(*unit, kit, "", {"--undo", file.string()});
        EXPECT_EQ(undo.exit_code, 0) << mark << joined(undo.unit.lines);
        const auto& secure = undo.unit.state["settings"]["secure"];
        EXPECT_EQ(secure.contains("odd_value"), c.text_kept) << mark << secure.dump();
        if (c.text_kept) {
            EXPECT_EQ(secure["odd_value"], "null");
        }
        EXPECT_EQ(printed(undo, "ℹ️ Читались до прогона как «null» (1): устройство печатает так и незаданное значение, и текст "
                                      "«null», — возвращаются как незаданные (settings delete): secure odd_value"), c.said) << mark << joined(undo.unit.lines);
    }
}

// What no undo puts back, the apps the run installed and their data, is
// named with what to do: the program's own adb (a path of the kit's tools,
// as a technician types it), not an adb the PC may not have.
TEST(UndoChecks, TheAppsTheRunInstalledAreNamedAsNotPutBack) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit);
    ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);
    const fs::path deploy = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", deploy.string()});
    for (const std::string package : {"com.corvane.client", "com.corvane.link"}) {
        const std::string head = "ℹ️ Не возвращается: приложение " + package +
                                 ", установленное прогоном, и его данные — если оно не нужно, удалите его вручную: \"";
        const std::string tail = "\" -s " + unit->serial + " uninstall " + package;
        const auto line = std::find_if(undo.unit.lines.begin(), undo.unit.lines.end(), [&](const std::string& shown) {
            return contains(shown, head) && shown.ends_with(tail);
        });
        ASSERT_NE(line, undo.unit.lines.end()) << joined(undo.unit.lines);
        const std::size_t from = line->find(head) + head.size();
        const fs::path adb = line->substr(from, line->size() - tail.size() - from);
        EXPECT_TRUE(adb.is_absolute() && fs::is_regular_file(adb)) << adb;
    }
}

}  // namespace


