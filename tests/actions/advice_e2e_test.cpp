// The advice the program gives for a unit it cannot make ready, followed as a
// technician would follow it on simulated units: a switch set by hand on the
// unit, the option it names run, the kit's APKs put where it says, the key
// accepted on the unit, a capture sent. Each remedy, once followed, makes the
// next --status say the unit is ready (or, for a build nothing on the unit can
// mend, gives the developers the unit's answers).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "platform/process.h"
#include "tests/support/case_name.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;
using installer::text::contains;
using pellaro_test::PrintTo;
using unit_run::find_line;

constexpr const char* READY = "✅ готово к работе";

// A deployment with --json (its human text on standard error) that fails: the document it printed.
nlohmann::json deployment_document(const pellaro_test::SimUnit& unit, const Kit& kit) {
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    unit_run::run_on_unit(unit, [&] {
        outcome = platform::run_process(
            {(kit.deploy / "install").string(), {"--no-pause", "--deploy", "--json"}, std::string(), std::chrono::minutes(2)});
    });
    EXPECT_EQ(outcome.exit_status, 1) << outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    return nlohmann::json::parse(outcome.out, nullptr, false);
}

// The error of the report's failed step; empty when none failed.
std::string failed_step_error(const nlohmann::json& report) {
    if (!report.is_object()) return {};
    for (const auto& step : report["steps"]) {
        if (!step.value("ok", true)) return step.value("error", "");
    }
    return {};
}

// The verdict's reasons as the status shows them ("   • what — remedy"),
// and the units adb lists that could not be read ("   ⚠️ SERIAL — state: remedy").
std::vector<std::string> reasons_of(const ProgramRun& status) {
    std::vector<std::string> reasons;
    for (const auto& line : status.unit.lines) {
        for (const std::string head : {"   • ", "   ⚠️ "}) {
            if (line.starts_with(head)) reasons.push_back(line.substr(head.size()));
        }
    }
    return reasons;
}

// The unit's state file changed as a person changes the unit through its own
// screens (nothing of the program runs meanwhile).
void change_unit_state(const pellaro_test::SimUnit& unit, const std::function<void(nlohmann::json&)>& change) {
    const fs::path file = unit.state_dir / "state.json";
    nlohmann::json state = nlohmann::json::parse(read_file(file));
    change(state);
    write_file(file, state.dump(2));
}

// Whether the adb server of `server` lists `unit` as `state`, connected
// again until it does (up to 30 s).
bool listed_as(const pellaro_test::SimUnit& server, const pellaro_test::SimUnit& unit, const std::string& state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pellaro_test::run_adb(server, {"connect", unit.serial});
        for (const auto& device : installer::parse_attached_devices(pellaro_test::run_adb(server, {"devices"}).out)) {
            if (device.serial == unit.serial && device.state == state) return true;
        }
    }
    return false;
}

// A unit that has not accepted the PC's key yet (its own adb server lists it "unauthorized" once connected).
std::unique_ptr<pellaro_test::SimUnit> unit_waiting_for_its_key() {
    pellaro_test::SimOptions waiting;
    waiting.profile_json = R"({"extends": "stock", "traits": {"require_authorization": true}})";
    waiting.wait_for_device = false;
    return std::make_unique<pellaro_test::SimUnit>(waiting);
}

// The path the advice names after "в комплект: " (up to the blank before its parenthesis).
std::optional<fs::path> place_named(const std::string& advice) {
    const std::string head = "в комплект: ";
    const auto from = advice.find(head);
    if (from == std::string::npos) return std::nullopt;
    const auto start = from + head.size();
    const auto end = advice.find(" (", start);
    if (end == std::string::npos) return std::nullopt;
    return fs::path(advice.substr(start, end - start));
}

struct AdviceCase {
    std::string id;    // the test's name
    std::string name;  // what the case is
    // The unit as it is when the technician meets it; `key_needed`: the
    // stock unit that has not accepted the PC's key yet.
    nlohmann::json profile;
    bool key_needed = false;
    bool kit_with_suite = true;
    // What happens to the kit before the technician starts (none: nothing).
    std::function<void(const Kit&)> arrange;
    // What the remedy says, in the deployment's failed step (empty: the
    // deployment does not fail a step) and in the status's reasons.
    std::string step_advice;
    std::string status_advice;
    // Doing what the advice says, with the reason that says it.
    std::function<void(const pellaro_test::SimUnit&, const Kit&, const std::string& reason)> follow;
    // Whether the unit is ready once the advice is followed (a build that
    // lacks what the suite needs is not: the developers get its answers).
    bool ready_after = true;
    // The runs a technician makes afterwards (each must succeed), the unit
    // staying ready: a later deployment does not undo what the advice mended.
    std::vector<std::vector<std::string>> runs_after = {};
};

std::vector<AdviceCase> advice_cases() {
    const std::string main = installer::CORVANE_MAIN_PKG;
    return {
        {"switch_that_does_not_stick", "accessibility switch that the unit turns off again: on by hand",
         stock_with({}, {{"accessibility_enabled_sticks", false}}), false, true, nullptr,
         "включите службу на ГУ вручную (Настройки → Специальные возможности → Corvane → Вкл.)",
         "включите её на ГУ вручную: Настройки → Специальные возможности → Corvane → Вкл.",
         [](const pellaro_test::SimUnit& unit, const Kit&, const std::string&) {
             change_unit_state(unit,
                               [](nlohmann::json& state) { state["settings"]["secure"]["accessibility_enabled"] = "1"; });
         },
         true,
         {{"--deploy"}, {"--provision"}}},
        {"installed_app_without_the_service",
         "installed main app newer than the kit's and without the overlay service: --reinstall",
         stock_with({{main, installed_app(200, {MAIN_ACTIVITY.substr(main.size() + 1)})}}), false, true, nullptr,
         "поставьте версию комплекта: --deploy --reinstall (данные приложения будут удалены)",
         "в установленном Corvane нет службы оверлея — поставить версию комплекта — --deploy --reinstall",
         [](const pellaro_test::SimUnit& unit, const Kit& kit, const std::string&) {
             EXPECT_EQ(run_program(unit, kit, "", {"--deploy", "--reinstall"}).exit_code, 0);
         }},
        {"kit_without_apks", "kit without APKs: both put where the advice says, then --deploy", stock_with({}), false,
         false, nullptr,
         "положите APK в комплект", "не установлен, и в комплекте нет его APK — положите APK в комплект: ",
         [](const pellaro_test::SimUnit&, const Kit&, const std::string& reason) {
             const auto place = place_named(reason);
             ASSERT_TRUE(place) << reason;
             const bool main_app = contains(reason, installer::CORVANE_MAIN_PKG + " ");
             build_apk(main_app ? corvane_main_spec() : corvane_link_spec(), *place);
         }},
        {"damaged_kit_apk", "a kit APK cut short: a whole one put in its place, then --deploy", stock_with({}), false,
         true, [](const Kit& kit) { damage_apk(kit.main_apk, ApkDamage::cut_short); }, "скачайте комплект заново",
         "положите APK в комплект: ",
         [](const pellaro_test::SimUnit&, const Kit& kit, const std::string& reason) {
             EXPECT_EQ(place_named(reason), kit.main_apk) << reason;
             build_apk(corvane_main_spec(), kit.main_apk);
         }},
        {"key_not_accepted", "the only unit has not accepted the key: accepted on the unit, then --deploy", {}, true,
         true, nullptr,
         "unauthorized: примите ключ этого компьютера на экране ГУ (\"Разрешить отладку по USB\")",
         "примите ключ этого компьютера на экране ГУ (\"Разрешить отладку по USB\")",
         [](const pellaro_test::SimUnit& unit, const Kit&, const std::string&) {
             std::ofstream(unit.state_dir / "authorized").put('\n');
             EXPECT_TRUE(listed_as(unit, unit, "device"));
         }},
        {"build_without_the_wifi_appops",
         "a build without the Wi-Fi app-ops: nothing closes it, the capture goes to the developers",
         stock_with({}, {{"missing_app_ops", {"RUN_ANY_IN_BACKGROUND", "WIFI_SCAN"}}}), false, true, nullptr, "",
         "снимите ответы ГУ: --probe --capture capture.json",
         [](const pellaro_test::SimUnit& unit, const Kit& kit, const std::string&) {
             const fs::path capture = kit.root / "capture.json";
             run_program(unit, kit, "", {"--probe", "--capture", capture.string()});
             const auto answers = nlohmann::json::parse(read_file(capture), nullptr, false);
             ASSERT_TRUE(answers.is_object()) << capture;
             EXPECT_TRUE(contains(answers.dump(), "Unknown operation string: WIFI_SCAN")) << capture;
         },
         false},
    };
}

class AdviceFollowed : public testing::TestWithParam<AdviceCase> {};

TEST_P(AdviceFollowed, TheRemedyMakesTheNextStatusSayReady) {
    const AdviceCase& c = GetParam();
    std::unique_ptr<pellaro_test::SimUnit> unit;
    if (c.key_needed) {
        unit = unit_waiting_for_its_key();
        ASSERT_TRUE(listed_as(*unit, *unit, "unauthorized"));
    } else {
        unit = unit_run::start_unit(c.profile);
    }
    const Kit kit = make_kit(*unit, c.kit_with_suite);
    if (c.arrange) c.arrange(kit);

    // The deployment does not leave the unit ready, and its failed step
    // says what to do about this cause (in the document --json prints).
    const auto document = deployment_document(*unit, kit);
    ASSERT_TRUE(document.is_object() && document["units"].size() == 1u) << document.dump(2);
    const std::string error = failed_step_error(document["units"][0]);
    // Said once: a failure whose own line says what to do is not followed by the same advice.
    if (!c.step_advice.empty()) {
        EXPECT_TRUE(contains(error, c.step_advice)) << error;
        EXPECT_EQ(error.find(c.step_advice, error.find(c.step_advice) + 1), std::string::npos) << error;
    }
    EXPECT_TRUE(!c.key_needed || contains(error, unit->serial)) << error;

    // The status names the same remedy, and not a run that would fail the same way.
    const ProgramRun status = run_program(*unit, kit, "", {"--status"});
    std::vector<std::string> advice;
    for (const auto& reason : reasons_of(status)) {
        if (contains(reason, c.status_advice)) advice.push_back(reason);
    }
    ASSERT_FALSE(advice.empty()) << joined(status.unit.lines) << status.err;
    for (const auto& reason : advice) {
        EXPECT_FALSE(contains(reason, "— запустите --deploy или --provision")) << reason;
    }

    for (const auto& reason : advice) c.follow(*unit, kit, reason);
    // A remedy that ends with a run of the program names it; the unit then has what the run needs.
    for (const auto& reason : advice) {
        if (contains(reason, "запустите --deploy (") || contains(reason, "повторите проверку")) {
            EXPECT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0) << reason;
            break;
        }
    }
    const ProgramRun after = run_program(*unit, kit, "", {"--status"});
    EXPECT_EQ(find_line(after.unit.lines, READY) >= 0, c.ready_after) << joined(after.unit.lines);

    for (const auto& options : c.runs_after) {
        const ProgramRun again = run_program(*unit, kit, "", options);
        EXPECT_EQ(again.exit_code, 0) << joined(options) << "\n" << joined(again.unit.lines) << again.err;
        const ProgramRun status_again = run_program(*unit, kit, "", {"--status"});
        EXPECT_GE(find_line(status_again.unit.lines, READY), 0) << joined(options) << "\n" << joined(status_again.unit.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, AdviceFollowed, testing::ValuesIn(advice_cases()),
                         [](const testing::TestParamInfo<AdviceCase>& info) { return info.param.id; });

// A usable unit beside one that has not accepted the key: the one is worked
// on, the other named with its adb state and what to do.
TEST(UnusableBeside, TheUnitThatCannotBeWorkedOnIsNamedWithItsStateAndWhatToDo) {
    const auto waiting = unit_waiting_for_its_key();
    auto units = unit_run::start_units_on_one_server({stock_with({})});
    const pellaro_test::SimUnit& good = *units.back();
    ASSERT_TRUE(listed_as(good, *waiting, "unauthorized"));
    const Kit kit = make_kit(good);

    const ProgramRun status = run_program(good, kit, "", {"--status"});
    EXPECT_EQ(status.exit_code, 0) << joined(status.unit.lines) << status.err;
    EXPECT_GE(find_line(status.unit.lines, "   ⚠️ " + waiting->serial +
                                               " — unauthorized: примите ключ этого компьютера на экране ГУ "
                                               "(\"Разрешить отладку по USB\") и повторите проверку"),
              0)
        << joined(status.unit.lines);
    EXPECT_GE(unit_run::find_prefix(status.unit.lines, "📋 Состояние Pellaro на устройстве:"), 0) << joined(status.unit.lines);
}

}  // namespace
