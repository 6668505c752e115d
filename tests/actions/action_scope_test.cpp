// How one action ends, through the fake runner: the transcript is on disk
// while the action runs, and every way out of a workflow (an error of the
// program, std or not) leaves the transcript and the report, with the
// session as it was before the action.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/actions/run_report.h"
#include "installer/actions/unit_action.h"
#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "tests/support/fake_runner.h"

namespace {

namespace fs = std::filesystem;
using installer::text::contains;
using pellaro_test::FakeRunner;

const std::string SERIAL = "R58M123ABC";
const std::string ONE_UNIT =
    "List of devices attached\n" + SERIAL + "          device usb:1-1 product:hu model:Head_Unit device:hu transport_id:1\n";

// Not a std::exception: what a library could throw at the program.
struct OddFailure {
    int code = 7;
};

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The files of the folder that end in `extension`.
std::vector<fs::path> files_in(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == extension) found.push_back(entry.path());
    }
    return found;
}

class ActionScopeTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("pellaro-scope-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        kit_.SCRIPT_DIR = root_ / "deploy";
        kit_.APK_DIR = root_;
        runner_.answer("adb devices", {0, ONE_UNIT, ""});
        runner_.answer("adb -s " + SERIAL + " shell echo step", {0, "step\n", ""});
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path logs() const { return root_ / "deploy" / "logs"; }

    // A session on the fake runner with the test's kit.
    installer::UnitSession kit_session() {
        installer::UnitSession session = pellaro_test::fake_session(runner_);
        session.kit = kit_;
        return session;
    }

    // A workflow that does one step and a command, then does `then`.
    installer::UnitAction action_that(std::function<void()> then) {
        return {"provision", [then = std::move(then)](installer::UnitSession& session, installer::ActionRecord& record) {
                    installer::note_step(record, "unit", true);
                    installer::print_line("a line of the workflow");
                    installer::run_adb_command(session, {"shell", "echo", "step"});
                    then();
                    return true;
                }};
    }

    fs::path root_;
    installer::InstallerConfig kit_;
    FakeRunner runner_;
};

TEST_F(ActionScopeTest, TranscriptIsOnDiskUnderTheUnitsNameWhileTheActionRuns) {
    installer::UnitSession session = kit_session();
    std::string on_disk;
    std::vector<fs::path> during;
    testing::internal::CaptureStdout();
    const bool ok = installer::run_unit_action(session, action_that([&] {
        during = files_in(logs(), ".log");
        if (during.size() == 1) on_disk = read_file(during[0]);
    }));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(contains(during[0].filename().string(), "_" + SERIAL + "_provision.log")) << during[0];
    // Everything up to the last finished command: the console and the command's record.
    EXPECT_TRUE(contains(on_disk, "a line of the workflow\n")) << on_disk;
    EXPECT_TRUE(contains(on_disk, "$ adb -s " + SERIAL + " shell echo step\n")) << on_disk;
    EXPECT_TRUE(contains(on_disk, "  | step\n")) << on_disk;
    // The finished transcript is that file, the report beside it.
    const auto after = files_in(logs(), ".log");
    ASSERT_EQ(after, during);
    EXPECT_TRUE(read_file(after[0]).starts_with(on_disk));
    EXPECT_TRUE(fs::exists(fs::path(after[0]).replace_extension(".json")));
}

// Each error the program itself may raise inside a step, with what the
// report's error says about it.
struct InternalError {
    const char* name;
    std::function<void()> raise;
    std::function<void(installer::UnitSession&, const installer::UnitAction&, installer::RunReport&)> expect_thrown;
    const char* said;
};

TEST_F(ActionScopeTest, AnErrorOfTheProgramInsideAStepStillLeavesTheReportAndTheTranscript) {
    const std::vector<InternalError> errors = {
        {"std", [] { throw std::runtime_error("the kit's index is broken"); },
         [](installer::UnitSession& session, const installer::UnitAction& action, installer::RunReport& report) {
             EXPECT_THROW(installer::run_unit_action(session, action, &report), std::runtime_error);
         },
         "действие остановлено внутренней ошибкой программы: the kit's index is broken"},
        {"other", [] { throw OddFailure{}; },
         [](installer::UnitSession& session, const installer::UnitAction& action, installer::RunReport& report) {
             EXPECT_THROW(installer::run_unit_action(session, action, &report), OddFailure);
         },
         "действие остановлено внутренней ошибкой программы"},
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.name);
        fs::remove_all(logs());
        installer::UnitSession session = kit_session();
        installer::RunReport report;
        testing::internal::CaptureStdout();
        error.expect_thrown(session, action_that(error.raise), report);
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(session.gate, nullptr);
        EXPECT_EQ(session.transcript, nullptr);
        EXPECT_EQ(session.record, nullptr);
        EXPECT_FALSE(session.unit_ready_in_action);
        EXPECT_TRUE(session.answers.reads.empty());

        const auto transcripts = files_in(logs(), ".log");
        ASSERT_EQ(transcripts.size(), 1u);
        EXPECT_EQ(report.transcript, transcripts[0].string());
        const std::string transcript = read_file(transcripts[0]);
        EXPECT_TRUE(contains(transcript, "$ adb -s " + SERIAL + " shell echo step\n")) << transcript;
        EXPECT_TRUE(contains(transcript, "\n[" + std::string(error.said) + "]\n")) << transcript;

        const auto written = nlohmann::json::parse(read_file(fs::path(transcripts[0]).replace_extension(".json")));
        EXPECT_EQ(written["result"], "failure");
        EXPECT_EQ(written["error"], std::string(error.said) + " — подробности в журнале " + report.transcript);
        ASSERT_EQ(written["steps"].size(), 1u);
        EXPECT_EQ(written["steps"][0]["step"], "unit");
        EXPECT_EQ(written["unit"]["serial"], SERIAL);
    }
}

// A failure found below the workflow (here the adb runner's time limit)
// reaches the action's record: the report's step error is that failure.
TEST_F(ActionScopeTest, AFailureTheAdbRunnerFindsIsTheFailedStepsError) {
    runner_.answer("adb -s " + SERIAL + " shell echo step", {0, "", "", true});
    installer::UnitSession session = kit_session();
    installer::RunReport report;
    const installer::UnitAction action{"provision", [](installer::UnitSession& unit, installer::ActionRecord& record) {
                                           installer::run_adb_command(unit, {"shell", "echo", "step"});
                                           return installer::note_step(record, installer::StepKind::provisioning, false);
                                       }};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(installer::run_unit_action(session, action, &report));
    const std::string shown = testing::internal::GetCapturedStdout();
    const std::string limit_line =
        "⏱ Нет ответа за 120 с: adb shell echo step (ГУ " + SERIAL + "); команда остановлена.";
    EXPECT_TRUE(shown.starts_with(limit_line + "\n")) << shown;
    ASSERT_EQ(report.steps.size(), 1u);
    EXPECT_EQ(report.steps[0].error, limit_line + " — повторите --provision; отказы ГУ перечислены в отчёте");
    EXPECT_EQ(session.record, nullptr);
}

TEST_F(ActionScopeTest, UnitNotChosenLeavesNoTranscriptAndNoReport) {
    installer::UnitSession session = kit_session();
    installer::RunReport report;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(installer::run_unit_action(session, action_that([] { throw installer::UnitChoiceDeclined{}; }), &report));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.result, installer::RunResult::cancelled);
    EXPECT_TRUE(files_in(logs(), ".log").empty());
    EXPECT_TRUE(files_in(logs(), ".json").empty());
    EXPECT_EQ(session.gate, nullptr);
    EXPECT_EQ(session.transcript, nullptr);
}

}  // namespace
