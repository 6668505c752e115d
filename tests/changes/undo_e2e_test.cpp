// A provisioning pass and its undo on the simulated unit: the unit ends as it
// was (its apps aside), a value changed by someone else in between is kept
// and named, --undo --plan writes nothing, and the undo itself can be undone.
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

// What a pass and its undo change: settings, the device-idle whitelist, each
// package's granted permissions and app-op modes.
nlohmann::json provisioned_state(const nlohmann::json& state) {
    nlohmann::json kept;
    kept["settings"] = state["settings"];
    kept["deviceidle_whitelist"] = state.value("deviceidle_whitelist", nlohmann::json::array());
    for (const auto& [name, package] : state["packages"].items()) {
        auto granted = package.value("granted_permissions", std::vector<std::string>{});
        std::sort(granted.begin(), granted.end());
        kept["packages"][name] = {{"granted", granted}, {"appops", package.value("appops", nlohmann::json::object())}};
    }
    return kept;
}

nlohmann::json unit_state(const pellaro_test::SimUnit& unit) {
    std::ifstream in(unit.state_dir / "state.json");
    return nlohmann::json::parse(in);
}

fs::path newest_report(const Kit& kit, const std::string& action) {
    return pellaro_test::newest_report(kit.deploy / "logs", action);
}

bool writes_anything(const std::vector<pellaro_test::JournalRecord>& calls) {
    return !std::all_of(calls.begin(), calls.end(), [](const auto& call) { return unit_run::only_reads(call.words); });
}

TEST(UndoProgram, PassThenUndoLeavesTheUnitAsBeforeExceptWhatOthersChanged) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit, false);
    pellaro_test::run_adb(*unit, {"shell", "getprop", "ro.build.version.sdk"});  // the state is made
    const nlohmann::json before = provisioned_state(unit_state(*unit));

    // Without the suite the pass leaves the unit not ready, and says so.
    ASSERT_EQ(run_program(*unit, kit, "", {"--provision"}).exit_code, 1);
    const nlohmann::json provisioned = provisioned_state(unit_state(*unit));
    ASSERT_NE(provisioned, before);
    const fs::path pass = newest_report(kit, "provision");
    ASSERT_FALSE(pass.empty());

    // Someone changes one of the pass's values afterwards.
    pellaro_test::run_adb(*unit, {"shell", "settings", "put", "global", "package_verifier_enable", "7"});

    const ProgramRun plan = run_program(*unit, kit, "", {"--undo", pass.string(), "--plan"});
    EXPECT_EQ(plan.exit_code, 0) << plan.err;
    EXPECT_FALSE(writes_anything(plan.unit.calls));
    EXPECT_NE(unit_run::find_prefix(plan.unit.lines, "   ⚠️ global package_verifier_enable: изменено после прогона"), -1);

    // A value left as someone else set it is not back: the undo says so and fails.
    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", pass.string()});
    EXPECT_EQ(undo.exit_code, 1) << undo.err;
    EXPECT_NE(unit_run::find_prefix(undo.unit.lines, "   ⚠️ global package_verifier_enable: изменено после прогона "
                                                       "(сейчас 7, прогон оставил 0) — не трогаю"),
              -1);
    nlohmann::json expected = before;
    expected["settings"]["global"]["package_verifier_enable"] = "7";
    EXPECT_EQ(provisioned_state(unit_state(*unit)), expected);

    // The undo's own report puts the pass's values back again.
    const fs::path undone = newest_report(kit, "undo");
    ASSERT_FALSE(undone.empty());
    EXPECT_EQ(run_program(*unit, kit, "", {"--undo", undone.string()}).exit_code, 0);
    nlohmann::json again = provisioned;
    again["settings"]["global"]["package_verifier_enable"] = "7";
    EXPECT_EQ(provisioned_state(unit_state(*unit)), again);
}

TEST(UndoProgram, RefusesAReportOfAnotherUnitUnlessTheUnitIsNamed) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit, false);
    const fs::path report = kit.root / "other-unit.json";
    std::ofstream(report) << R"({"action": "provision", "unit": {"serial": "SOMEONE-ELSE"},
      "changes": {"writes": [], "values": [
        {"subject": {"kind": "setting", "namespace": "global", "name": "wifi_on"}, "before": "0", "after": "1"}]}})";
    ::setenv("ANDROID_SERIAL", unit->serial.c_str(), 1);
    const ProgramRun refused = run_program(*unit, kit, "", {"--undo", report.string()});
    ::unsetenv("ANDROID_SERIAL");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(installer::text::contains(refused.err, "SOMEONE-ELSE")) << refused.err;
    EXPECT_FALSE(writes_anything(refused.unit.calls));

    const ProgramRun named = run_program(*unit, kit, "", {"--undo", report.string(), "--plan", "--serial", unit->serial});
    EXPECT_EQ(named.exit_code, 0) << named.err;
}

// With two units attached and no terminal, the undo takes the report's unit
// without asking and leaves the other alone; named units beyond one are refused
// before any device command.
TEST(UndoProgram, TwoUnitsAttachedTheReportsUnitIsPutBackTheOtherUntouched) {
    auto units = unit_run::start_units_on_one_server({{{"extends", "stock"}}, {{"extends", "stock"}}});
    const pellaro_test::SimUnit& worked = *units[0];
    const pellaro_test::SimUnit& other = *units[1];
    const Kit kit = make_kit(*units.back(), false);
    // Each unit writes its state on its first command.
    pellaro_test::run_adb(worked, {"-s", worked.serial, "shell", "getprop", "ro.build.version.sdk"});
    pellaro_test::run_adb(other, {"-s", other.serial, "shell", "getprop", "ro.build.version.sdk"});
    const nlohmann::json before = provisioned_state(unit_state(worked));
    // Without the suite the pass leaves the unit not ready, and says so.
    ASSERT_EQ(run_program(worked, kit, "", {"--provision", "--serial", worked.serial}).exit_code, 1);
    const fs::path pass = newest_report(kit, "provision");
    // Someone provisions the other unit by hand: it must stay as it is.
    pellaro_test::run_adb(other, {"-s", other.serial, "shell", "settings", "put", "global", "package_verifier_enable", "0"});
    const nlohmann::json other_before = provisioned_state(unit_state(other));

    const std::size_t other_commands = pellaro_test::read_journal(other).size();
    const ProgramRun refused = run_program(worked, kit, "", {"--undo", pass.string(), "-s", worked.serial, "-s", other.serial});
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_FALSE(writes_anything(refused.unit.calls));
    EXPECT_EQ(pellaro_test::read_journal(other).size(), other_commands) << "the refused undo reached the other unit";

    const ProgramRun undo = run_program(worked, kit, "", {"--undo", pass.string()});
    EXPECT_EQ(undo.exit_code, 0) << undo.err << joined(undo.unit.lines);
    EXPECT_EQ(provisioned_state(unit_state(worked)), before);
    EXPECT_EQ(provisioned_state(unit_state(other)), other_before);
}

}  // namespace

namespace {

// The deployment sets a property for Wi-Fi (unset before on the stock unit);
// its undo puts it back as it read before ("", how an unset property reads).
TEST(UndoProgram, ADeploymentsPropertyGoesBackWithItsUndo) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit);
    const auto property = [&] {
        return pellaro_test::run_adb(*unit, {"shell", "getprop", "persist.service.wifi.ipcp"}).out;
    };
    const std::string before = property();

    ASSERT_EQ(run_program(*unit, kit, "", {"--no-pause", "--deploy"}).exit_code, 0);
    ASSERT_EQ(property(), "false\n");
    const fs::path report = newest_report(kit, "deploy");
    ASSERT_FALSE(report.empty());
    const auto json = nlohmann::json::parse(read_file(report));
    const auto values = json["changes"]["values"];
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](const nlohmann::json& value) {
        return value["subject"] == nlohmann::json{{"kind", "property"}, {"name", "persist.service.wifi.ipcp"}} &&
               value["before"] == "" && value["after"] == "false";
    })) << values.dump(2);

    EXPECT_EQ(run_program(*unit, kit, "", {"--undo", report.string()}).exit_code, 0);
    EXPECT_EQ(property(), before);
}

}  // namespace

namespace {

// The lines of a run that start with `prefix`.
std::vector<std::string> words_lines_starting(const ProgramRun& run, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : run.unit.lines) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

std::size_t words_values_in(const fs::path& report) {
    return nlohmann::json::parse(read_file(report))["changes"]["values"].size();
}

// An undo names the unit it acts on and, at its end, what it put back; the
// same undo again finds every value as before and says so, writing nothing.
TEST(UndoWords, AnUndoSaysWhatItPutBackAndItsRepeatThatAllIsAsBefore) {
    auto unit = unit_run::start_unit({{"extends", "stock"}, {"properties", {{"ro.serialno", "HU-7"}}}});
    const Kit kit = make_kit(*unit, false);
    // Without the suite the pass leaves the unit not ready.
    ASSERT_EQ(run_program(*unit, kit, "", {"--provision"}).exit_code, 1);
    const fs::path pass = newest_report(kit, "provision");
    ASSERT_FALSE(pass.empty());
    const std::size_t values = words_values_in(pass);
    ASSERT_GT(values, 0u);
    const std::string header = "↩ Отмена изменений на ГУ " + unit->serial + " (Head Unit) по отчёту " + pass.string() +
                               " (provision, значений: " + std::to_string(values) + "):";

    const ProgramRun undo = run_program(*unit, kit, "", {"--undo", pass.string()});
    EXPECT_EQ(undo.exit_code, 0) << joined(undo.unit.lines);
    EXPECT_EQ(words_lines_starting(undo, "↩ Отмена изменений"), std::vector<std::string>{header});
    // Each value is put back, or found as before (a value the pass read again).
    const std::size_t restored = words_lines_starting(undo, "   ✓ ").size();
    ASSERT_GT(restored, 0u) << joined(undo.unit.lines);
    ASSERT_LT(restored, values);
    EXPECT_EQ(words_lines_starting(undo, "   Итог: "),
              std::vector<std::string>{"   Итог: возвращено " + std::to_string(restored) + ", уже как было: " +
                                       std::to_string(values - restored) + "."});

    const ProgramRun again = run_program(*unit, kit, "", {"--undo", pass.string()});
    EXPECT_EQ(again.exit_code, 0) << joined(again.unit.lines);
    EXPECT_FALSE(writes_anything(again.unit.calls));
    EXPECT_EQ(words_lines_starting(again, "↩ Отмена изменений"), std::vector<std::string>{header});
    EXPECT_TRUE(words_lines_starting(again, "   ✓ ").empty()) << joined(again.unit.lines);
    EXPECT_EQ(words_lines_starting(again, "   Итог: "),
              std::vector<std::string>{"   Итог: возвращать нечего — уже как было: " + std::to_string(values) + "."});
}

// The plan of an undo under another serial than its report's names the unit
// it is run on; the report's transport is named once, as the same unit's
// other connection, or, for another unit, as what the undo would refuse.
TEST(UndoWords, APlanUnderAnotherSerialNamesTheUnitItRunsOnAndTheReportsTransport) {
    auto units = unit_run::start_units_on_one_server({{{"extends", "stock"}, {"properties", {{"ro.serialno", "HU-7"}}}},
                                                      {{"extends", "stock"}, {"properties", {{"ro.serialno", "HU-8"}}}}});
    const pellaro_test::SimUnit* unit = units[0].get();
    const pellaro_test::SimUnit* other = units[1].get();
    const Kit kit = make_kit(*units.back(), false);
    pellaro_test::run_adb(*other, {"-s", other->serial, "shell", "getprop", "ro.build.version.sdk"});
    ASSERT_EQ(run_program(*unit, kit, "", {"--provision", "--serial", unit->serial}).exit_code, 1);
    auto report = nlohmann::json::parse(read_file(newest_report(kit, "provision")));
    const std::string transport = "192.168.1.20:5555";
    report["unit"]["serial"] = transport;  // as a run over the network names it
    const fs::path over_network = kit.root / "network.json";
    std::ofstream(over_network) << report.dump();
    const std::size_t values = report["changes"]["values"].size();
    // The values the pass left for an undo to put back (the others read as before).
    std::size_t restorable = 0;
    for (const auto& value : report["changes"]["values"]) restorable += value["before"] != value["after"] ? 1 : 0;

    struct Case {
        const pellaro_test::SimUnit* unit;
        std::string transport_line;
        std::string summary;
    };
    for (const Case& c :
         {Case{unit, "   ℹ️ Отчёт снят с того же ГУ по другому подключению: " + transport,
               "   Итог: вернуть " + std::to_string(restorable) + ", уже как было: " +
                   std::to_string(values - restorable) + "."},
          Case{other,
               "   ⚠️ " + other->serial + " — не то устройство, на котором был прогон (" + transport +
                   "): не совпадает ro.serialno: в отчёте HU-7, сейчас HU-8 (в отчёте HU-7, Head Unit, Android 11 "
                   "(SDK 30)) — отмена без --plan ничего не изменит; подключите то устройство",
               ""}}) {
        const ProgramRun plan = run_program(*c.unit, kit, "", {"--undo", over_network.string(), "--serial", c.unit->serial, "--plan"});
        EXPECT_EQ(plan.exit_code, 0) << joined(plan.unit.lines);
        EXPECT_FALSE(writes_anything(plan.unit.calls));
        const std::string header = "🔎 Что вернёт отмена на ГУ " + c.unit->serial + " (Head Unit) по отчёту " +
                                   over_network.string() + " (provision, значений: " + std::to_string(values) +
                                   ") — ничего не меняет:";
        const int opening = unit_run::find_prefix(plan.unit.lines, "🔎 Что вернёт отмена");
        ASSERT_GE(opening, 0) << joined(plan.unit.lines);
        EXPECT_EQ(plan.unit.lines[static_cast<std::size_t>(opening)], header);
        ASSERT_LT(static_cast<std::size_t>(opening) + 1, plan.unit.lines.size());
        EXPECT_EQ(plan.unit.lines[static_cast<std::size_t>(opening) + 1], c.transport_line);
        EXPECT_EQ(std::count_if(plan.unit.lines.begin(), plan.unit.lines.end(),
                                [&](const std::string& line) { return installer::text::contains(line, transport); }),
                  1)
            << joined(plan.unit.lines);
        if (!c.summary.empty()) {
            EXPECT_EQ(words_lines_starting(plan, "   Итог: "), std::vector<std::string>{c.summary});
        }
    }
}

}  // namespace
