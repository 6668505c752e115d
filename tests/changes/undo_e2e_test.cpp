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
