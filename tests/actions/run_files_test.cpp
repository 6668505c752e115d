// The files of an action on a fake unit: the record of its writes is on disk
// before each write goes out, two actions started in one second get files of
// their own, an action that writes is refused a unit another program holds
// (a read-only one goes on), and a run on the unit that was cut off before
// its end is named with its undo.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/actions/run_report.h"
#include "installer/actions/unit_action.h"
#include "installer/actions/unit_claim.h"
#include "installer/changes/run_record.h"
#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/text.h"
#include "platform/claim.h"
#include "tests/support/fake_runner.h"

namespace {
namespace run_files {

namespace fs = std::filesystem;
using installer::text::contains;
using pellaro_test::FakeRunner;

const std::string SERIAL = "R58M0FILES";
const std::string ONE_UNIT =
    "List of devices attached\n" + SERIAL + "          device usb:1-1 product:hu model:Head_Unit device:hu transport_id:1\n";
const std::vector<std::string> WRITE = {"shell", "settings", "put", "global", "stay_on_while_plugged_in", "3"};

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> files_ending(const fs::path& folder, const std::string& ending) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().ends_with(ending)) found.push_back(entry.path());
    }
    return found;
}

class RunFilesTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("pellaro-run-files-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        kit_.SCRIPT_DIR = root_ / "deploy";
        kit_.APK_DIR = root_;
        runner_.answer("adb devices", {0, ONE_UNIT, ""});
        // The fake's session sets where claims go (see fake_session) before a test names a claim file.
        pellaro_test::fake_session(runner_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path logs() const { return root_ / "deploy" / "logs"; }

    installer::UnitSession kit_session() {
        installer::UnitSession session = pellaro_test::fake_session(runner_);
        session.kit = kit_;
        return session;
    }

    // An action of that name whose workflow makes one recorded write.
    static installer::UnitAction writing(const std::string& name) {
        return {name, [](installer::UnitSession& session, installer::ActionRecord& record) {
                    installer::note_step(record, "unit", true);
                    installer::run_adb_command(session, WRITE);
                    return true;
                }};
    }

    // Runs the action with its console output kept; the report and what it printed.
    std::pair<installer::RunReport, std::string> run(const installer::UnitAction& action, bool* ok = nullptr) {
        installer::UnitSession session = kit_session();
        installer::RunReport report;
        testing::internal::CaptureStdout();
        const bool result = installer::run_unit_action(session, action, &report);
        const std::string out = testing::internal::GetCapturedStdout();
        if (ok) *ok = result;
        return {report, out};
    }

    fs::path root_;
    installer::InstallerConfig kit_;
    FakeRunner runner_;
};

TEST_F(RunFilesTest, TheWriteIsInTheRecordOnDiskBeforeItIsSentAndItsOutcomeAfter) {
    std::string before_the_write;
    runner_.on_command = [&](const std::string& command) {
        if (!contains(command, "settings put global stay_on_while_plugged_in")) return;
        const auto records = files_ending(logs(), installer::RUN_RECORD_EXTENSION.data());
        if (records.size() == 1) before_the_write = read_file(records[0]);
    };
    const auto [report, out] = run(writing("provision"));
    // Sent: the write is there with its value before, no outcome yet.
    const auto sent = installer::parse_run_record(before_the_write, "record");
    ASSERT_EQ(sent.values.size(), 1u) << before_the_write;
    EXPECT_EQ(sent.values[0].subject.name, "stay_on_while_plugged_in");
    EXPECT_FALSE(contains(before_the_write, "\"outcome\"")) << before_the_write;
    const auto summary = installer::summarize_run_record(before_the_write);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->head.serial, SERIAL);
    EXPECT_EQ(summary->head.action, "provision");
    EXPECT_FALSE(summary->finished);
    // At the end: the outcome, the value as left and the last line, beside the report.
    const fs::path json = fs::path(report.transcript).replace_extension(".json");
    const fs::path record = json.parent_path() / (json.stem().string() + installer::RUN_RECORD_EXTENSION.data());
    const std::string finished = read_file(record);
    EXPECT_TRUE(contains(finished, "\"record\":\"outcome\"")) << finished;
    EXPECT_TRUE(contains(finished, "\"record\":\"after\"")) << finished;
    EXPECT_TRUE(installer::summarize_run_record(finished)->finished) << finished;
}

TEST_F(RunFilesTest, TwoActionsStartedInOneSecondGetFilesOfTheirOwn) {
    // Retried while the two starts fall in different seconds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(logs());
        const auto first = run(writing("provision")).first;
        const auto second = run(writing("provision")).first;
        if (first.started_at != second.started_at) continue;
        EXPECT_NE(first.transcript, second.transcript);
        EXPECT_EQ(files_ending(logs(), ".json").size(), 2u);
        EXPECT_EQ(files_ending(logs(), ".log").size(), 2u);
        EXPECT_EQ(files_ending(logs(), installer::RUN_RECORD_EXTENSION.data()).size(), 2u);
        for (const auto& report : {first, second}) {
            const auto json = nlohmann::json::parse(read_file(fs::path(report.transcript).replace_extension(".json")));
            EXPECT_EQ(json["transcript"], report.transcript);
        }
        return;
    }
    GTEST_SKIP() << "the two actions never started in one second";
}

TEST_F(RunFilesTest, AUnitHeldByAnotherProgramIsRefusedBeforeAnyCommandReachesIt) {
    const fs::path claim_file = installer::unit_claim_file(SERIAL);
    fs::create_directories(claim_file.parent_path());
    auto held = platform::claim_file(claim_file, "install.exe", "deploy");
    ASSERT_EQ(held.status, platform::ClaimStatus::claimed) << held.error;
    bool ok = true;
    const auto [report, out] = run(writing("provision"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(runner_.commands, std::vector<std::string>{"adb devices -l"});
    EXPECT_TRUE(contains(out, "❌ С ГУ " + SERIAL + " уже работает другая программа: install.exe (pid ")) << out;
    EXPECT_TRUE(contains(out, ", deploy). Ничего не делаю")) << out;
    ASSERT_EQ(report.steps.size(), 1u);
    EXPECT_EQ(report.steps[0].step, "unit");
    EXPECT_FALSE(report.steps[0].ok);
    EXPECT_TRUE(contains(report.steps[0].error, "дождитесь, пока та программа закончит")) << report.steps[0].error;

    // A read-only action goes on and says so; it leaves the claim where it is.
    runner_.commands.clear();
    bool read_ok = false;
    const auto [status, status_out] =
        run({.name = "status",
             .workflow = [](installer::UnitSession& session, installer::ActionRecord& record) {
                 installer::run_adb_command(session, {"shell", "getprop", "ro.product.model"});
                 return installer::note_step(record, "unit", true);
             },
             .only_reads = true},
            &read_ok);
    EXPECT_TRUE(read_ok);
    EXPECT_TRUE(contains(status_out, "ℹ️ С ГУ " + SERIAL + " сейчас работает другая программа")) << status_out;
    EXPECT_EQ(platform::claim_file(claim_file, "install.exe", "test").status, platform::ClaimStatus::held_elsewhere);

    // Once the holder is gone the unit is free.
    held.claim.release();
    runner_.commands.clear();
    EXPECT_TRUE(run(writing("provision"), &ok).second.find("уже работает") == std::string::npos);
    EXPECT_TRUE(ok);
}

TEST_F(RunFilesTest, ARunCutOffBeforeItsEndIsNamedWithItsUndo) {
    fs::create_directories(logs());
    installer::RecordedWrite write{WRITE, *installer::subject_of_write(WRITE), "0", false, false};
    const auto record_text = [&](const std::string& serial, bool finished, bool with_write) {
        installer::RunRecordHead head{"deploy", serial, "", "", "", "2027-01-03T10:00:00+03:00", "1", 1};
        std::string text = installer::record_head_line(head);
        if (with_write) text += installer::record_write_line(0, write);
        if (finished) text += installer::record_end_line("success", std::nullopt);
        return text;
    };
    const fs::path cut = logs() / ("2027-01-03_10-00-00_" + SERIAL + "_deploy.record.jsonl");
    std::ofstream(cut, std::ios::binary) << record_text(SERIAL, false, true);
    // Not named: a finished run, a run without writes, another unit's run.
    std::ofstream(logs() / ("2027-01-03_10-00-01_" + SERIAL + "_deploy.record.jsonl"), std::ios::binary)
        << record_text(SERIAL, true, true);
    std::ofstream(logs() / ("2027-01-03_10-00-02_" + SERIAL + "_status.record.jsonl"), std::ios::binary)
        << record_text(SERIAL, false, false);
    std::ofstream(logs() / "2027-01-03_10-00-03_OTHER_deploy.record.jsonl", std::ios::binary)
        << record_text("OTHER", false, true);

    const auto [report, out] = run(writing("provision"));
    const std::string notice = "⚠️ На этом ГУ есть незаконченный прогон";
    EXPECT_TRUE(contains(out, notice + " (программу остановили до конца): " + cut.string() +
                                  ". Вернуть его изменения: install.exe --undo \"" + cut.string() + "\"\n"))
        << out;
    std::size_t named = 0;
    for (std::size_t at = out.find(notice); at != std::string::npos; at = out.find(notice, at + 1)) ++named;
    EXPECT_EQ(named, 1u) << out;
}

}  // namespace run_files
}  // namespace
