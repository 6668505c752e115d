// The probe against the simulated unit: every release profile reads as a unit
// a deployment works on, vendor builds' forms give their ⚠️ and ❌ rows, and
// nothing the probe runs writes to the unit.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/inspect/capture.h"
#include "installer/text.h"
#include "installer/inspect/probe_verdict.h"
#include "installer/inspect/unit_probe.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::start_unit;

void expect_no_writes(const unit_run::UnitRun& run) {
    EXPECT_FALSE(run.calls.empty());
    for (const auto& call : run.calls) {
        EXPECT_TRUE(unit_run::only_reads(call.words)) << installer::text::join(call.words, " ");
    }
}

std::string marks(const std::vector<installer::CapabilityCheck>& checks) {
    std::string text;
    for (const auto& check : checks) text += check.id + "=" + check.mark + " (" + check.reason + ")\n";
    return text;
}

const installer::CapabilityCheck& row(const std::vector<installer::CapabilityCheck>& checks, const std::string& id) {
    const auto found = std::find_if(checks.begin(), checks.end(), [&](const auto& check) { return check.id == id; });
    if (found == checks.end()) throw std::runtime_error("no row " + id);
    return *found;
}

struct ProbeOutcome {
    bool expected = false;
    std::vector<installer::CapabilityCheck> checks;
    unit_run::UnitRun run;
};

ProbeOutcome probe(const pellaro_test::SimUnit& unit) {
    ProbeOutcome outcome;
    outcome.run = unit_run::run_on_unit(unit, [&](installer::UnitSession& session, installer::ActionRecord& record) {
        outcome.expected = installer::probe_unit(session, record, std::nullopt);
        outcome.checks = record.capabilities;
    });
    return outcome;
}

class ReleaseProbe : public testing::TestWithParam<int> {};

TEST_P(ReleaseProbe, EveryCapabilityHoldsAndNothingIsWritten) {
    auto unit = start_unit({{"extends", "android" + std::to_string(GetParam())}});
    const ProbeOutcome outcome = probe(*unit);
    EXPECT_TRUE(outcome.expected) << marks(outcome.checks);
    // The unit's rows; the PC's (the test's own folders) are the program test's.
    std::size_t unit_rows = 0;
    for (const auto& check : outcome.checks) {
        if (check.id.starts_with("pc_")) continue;
        ++unit_rows;
        EXPECT_EQ(check.mark, "ok") << marks(outcome.checks);
    }
    EXPECT_EQ(unit_rows, 12u);
    expect_no_writes(outcome.run);
    EXPECT_NE(unit_run::find_line(outcome.run.lines, "Итог: ✅ развёртывание должно пройти"), -1);
}

INSTANTIATE_TEST_SUITE_P(Android, ReleaseProbe, testing::Values(9, 10, 12));

// Forms the program works around: each its own ⚠️ row, and the deployment
// still expected to succeed.
TEST(VendorProbe, FormsTheProgramWorksAroundAreWarnings) {
    auto unit = start_unit({{"extends", "stock"},
                            {"traits",
                             {{"service_records", "only"},
                              {"script_shell_one_stream", true},
                              {"resolve_content_provider", true},
                              {"missing_app_ops", {"GET_USAGE_STATS"}},
                              {"missing_services", {"notification"}}}}});
    const ProbeOutcome outcome = probe(*unit);
    const std::string all = marks(outcome.checks);
    EXPECT_TRUE(outcome.expected) << all;
    EXPECT_EQ(row(outcome.checks, "services").mark, "warning") << all;
    EXPECT_EQ(row(outcome.checks, "framed_session").mark, "warning") << all;
    EXPECT_EQ(row(outcome.checks, "appops").mark, "warning") << all;
    EXPECT_TRUE(installer::text::contains(row(outcome.checks, "appops").reason, "GET_USAGE_STATS")) << all;
    EXPECT_EQ(row(outcome.checks, "notification_command").mark, "warning") << all;
    const auto& provider = row(outcome.checks, "provider_owner");
    EXPECT_EQ(provider.mark, "ok") << all;
    EXPECT_TRUE(installer::text::contains(provider.reason, "cmd package resolve-content-provider")) << all;
    EXPECT_EQ(row(outcome.checks, "package_versions").mark, "ok") << all;
    expect_no_writes(outcome.run);
}

// What stops a deployment: a foreign app holding the app store's provider, a
// build without a Wi-Fi app-op the lockdown needs.
TEST(VendorProbe, FormsThatStopADeploymentAreFailures) {
    auto unit = start_unit({{"extends", "stock"},
                            {"traits",
                             {{"appstore_authority_owner", true}, {"missing_app_ops", {"CHANGE_WIFI_STATE"}}}}});
    const ProbeOutcome outcome = probe(*unit);
    const std::string all = marks(outcome.checks);
    EXPECT_FALSE(outcome.expected) << all;
    EXPECT_EQ(row(outcome.checks, "provider_owner").mark, "failure") << all;
    EXPECT_TRUE(installer::text::contains(row(outcome.checks, "provider_owner").reason, "com.geely.appstore")) << all;
    EXPECT_EQ(row(outcome.checks, "appops").mark, "failure") << all;
    expect_no_writes(outcome.run);
    EXPECT_NE(unit_run::find_prefix(outcome.run.lines, "Итог: ❌ развёртывание не пройдёт — "), -1);
}

// The program's --probe --capture: exit status, the report's table and a
// capture every reader reads.
TEST(ProbeProgram, WritesTheCaptureAndTheReport) {
    auto unit = start_unit({{"extends", "android11"}});
    const Kit kit = make_kit(*unit, false);
    const auto capture_file = kit.root / "unit-answers.json";
    const ProgramRun run = run_program(*unit, kit, "", {"--probe", "--capture", capture_file.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_no_writes(run.unit);
    EXPECT_NE(unit_run::find_prefix(run.unit.lines, "✅ Сервер adb — Android Debug Bridge version "), -1);
    EXPECT_NE(unit_run::find_line(run.unit.lines, "✅ Устройства, которые видит adb — готовы: 1 из 1"), -1);

    std::ifstream in(capture_file, std::ios::binary);
    ASSERT_TRUE(in) << "no capture written";
    std::ostringstream text;
    text << in.rdbuf();
    const installer::UnitCapture capture = installer::parse_capture(text.str());
    EXPECT_EQ(capture.serial, unit->serial);
    EXPECT_EQ(capture.release, "11");
    EXPECT_EQ(capture.sdk, 30);
    EXPECT_TRUE(installer::unread_answers(capture).empty());
    EXPECT_NE(installer::find_answer(capture, {"shell", "pm", "path", "com.android.settings"}), nullptr);

    bool report_found = false;
    for (const auto& entry : std::filesystem::directory_iterator(kit.deploy / "logs")) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream report_file(entry.path());
        const auto report = nlohmann::json::parse(report_file);
        EXPECT_EQ(report["action"], "probe");
        EXPECT_EQ(report["result"], "success");
        EXPECT_EQ(report["probe"]["deployment_expected"], true);
        // The PC's five rows, then the unit's twelve; every one holds.
        ASSERT_EQ(report["probe"]["capabilities"].size(), 17u);
        EXPECT_EQ(report["probe"]["capabilities"][0]["capability"], "pc_console");
        for (const auto& check : report["probe"]["capabilities"]) EXPECT_EQ(check["mark"], "ok") << check.dump();
        report_found = true;
    }
    EXPECT_TRUE(report_found);
}

}  // namespace
