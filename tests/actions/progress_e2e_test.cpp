// A deployment on a slow simulated unit through the real program, its output
// read from a pipe as it comes: the console is never silent for long, the
// long steps say how far they are, and the transcript has none of it; a
// status and a probe say they are reading.
//
// The gaps are measured from when this process reads each part of the output,
// so the figure also holds this process's scheduling on a busy machine: the
// bound is the pipe's (a plain progress line at least every 5 s) with a
// second of room, and what it catches is a long step that says nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/text.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
namespace fs = std::filesystem;

// The transcripts of the runs in the kit's logs folder, as one text.
std::string progress_transcripts(const Kit& kit) {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kit.deploy / "logs", error)) {
        if (entry.path().extension() == ".log") text += read_file(entry.path());
    }
    return text;
}

TEST(ProgressOnASlowUnit, DeploymentToAPipeIsNeverSilentForMoreThanSixSeconds) {
    // The field's slow unit: 300 ms a command, 40 ms a connection.
    auto unit = unit_run::start_unit(
        {{"extends", "stock"}, {"traits", {{"latency", {{"connection_ms", 40}, {"command_ms", 300}}}}}});
    const Kit kit = make_kit(*unit);
    WatchingProgram run(kit, {"--deploy"});
    const int status = run.wait_for_exit(std::chrono::seconds(400));
    const std::string out = run.output();
    ASSERT_NE(status, -1) << out;
    EXPECT_NE(out.find("[7/7] Запуск Corvane"), std::string::npos) << out;
    EXPECT_LE(run.longest_silence(), std::chrono::seconds(6)) << out;

    // The long steps said how far they were, as plain lines (no carriage return in a pipe).
    EXPECT_EQ(out.find('\r'), std::string::npos);
    std::vector<std::string> progress;
    for (const auto line : installer::text::split(out, '\n')) {
        if (is_progress_line(line)) progress.emplace_back(line);
    }
    ASSERT_FALSE(progress.empty()) << out;
    bool writes_counted = false;
    for (const auto& line : progress) writes_counted = writes_counted || line.find(" — записи ") != std::string::npos;
    EXPECT_TRUE(writes_counted) << out;

    // The transcript keeps what the run did, not how it moved.
    const std::string transcripts = progress_transcripts(kit);
    ASSERT_FALSE(transcripts.empty());
    for (const auto& line : progress) EXPECT_EQ(transcripts.find(line), std::string::npos) << line;
}

// A status and a probe read a slow unit for long before their rows: they say they are reading.
TEST(ProgressOnASlowUnit, StatusAndProbeToAPipeAreNeverSilentForMoreThanSixSeconds) {
    auto unit = unit_run::start_unit(
        {{"extends", "stock"}, {"traits", {{"latency", {{"connection_ms", 40}, {"command_ms", 300}}}}}});
    const Kit kit = make_kit(*unit);
    for (const char* option : {"--status", "--probe"}) {
        WatchingProgram run(kit, {option});
        const int status = run.wait_for_exit(std::chrono::seconds(300));
        const std::string out = run.output();
        ASSERT_NE(status, -1) << option << "\n" << out;
        EXPECT_LE(run.longest_silence(), std::chrono::seconds(6)) << option << "\n" << out;
    }
}

}  // namespace
