// What a process held or wrote when it is killed with SIGKILL: its claim goes
// at once, every line it appended is in its file.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <string>

#include "platform/append_file.h"
#include "platform/claim.h"
#include "platform/paths.h"
#include "tests/platform/probe_child_posix.h"
#include "tests/platform/scratch_folder.h"

namespace {

using platform_tests::read_text;
namespace fs = std::filesystem;

// Waits (a minute at most) until the claim file names `pid`.
bool wait_until_named(const fs::path& file, pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        const auto holder = platform::read_claim_text(read_text(file));
        if (holder && holder->pid == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(KilledHolder, TheSecondProgramIsRefusedWithTheFirstsPidThenClaimsAtOnce) {
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "unit-Q7.claim";
    platform_tests::ProbeChild first({"claim", file.string(), "deploy Q7"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(wait_until_named(file, first.pid()));

    const platform::ClaimResult refused = platform::claim_file(file, "install", "deploy Q7");
    ASSERT_EQ(refused.status, platform::ClaimStatus::held_elsewhere);
    ASSERT_TRUE(refused.holder.has_value());
    EXPECT_EQ(refused.holder->pid, first.pid());
    EXPECT_EQ(refused.holder->program, "process_probe");
    EXPECT_EQ(refused.holder->what, "deploy Q7");
    EXPECT_FALSE(refused.holder->since.empty());

    first.send(SIGKILL);
    const platform_tests::ChildEnd end = first.finish();
    EXPECT_EQ(end.signal, SIGKILL);
    const platform::ClaimResult taken = platform::claim_file(file, "install", "deploy Q7");
    EXPECT_EQ(taken.status, platform::ClaimStatus::claimed) << taken.error;
}

TEST(KilledWriter, LeavesEveryAppendedLineInItsFile) {
    constexpr int LINES = 60;  // well within any buffer a writer could keep for itself
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "record.jsonl";
    platform_tests::ProbeChild writer({"append", file.string(), std::to_string(LINES)});
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(platform_tests::wait_for_file(fs::path(file.string() + ".done")));
    writer.send(SIGKILL);
    EXPECT_EQ(writer.finish().signal, SIGKILL);
    std::string expected;
    for (int line = 1; line <= LINES; ++line) expected += "line " + std::to_string(line) + "\n";
    EXPECT_EQ(read_text(file), expected);
}

}  // namespace
