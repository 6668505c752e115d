// The claim on a unit within one process and the claim file's text: a claim
// is refused while held, taken again once its scope ended, a file left by a
// holder that is gone is taken over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/claim.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/platform/scratch_folder.h"

namespace {

using platform_tests::read_text;
namespace fs = std::filesystem;

TEST(ClaimText, ReadsBackWhatItWrote) {
    const platform::ClaimHolder holder{4242, "2027-01-03T20:42:11+03:00", "install", "--deploy Q7 серия"};
    const auto read = platform::read_claim_text(platform::claim_text(holder));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->pid, 4242);
    EXPECT_EQ(read->since, holder.since);
    EXPECT_EQ(read->program, holder.program);
    EXPECT_EQ(read->what, holder.what);
}

TEST(ClaimText, LineBreaksInAFieldBecomeBlanks) {
    const auto read =
        platform::read_claim_text(platform::claim_text({7, "now", "in\nstall", "two\r\nlines\nwhat 9"}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->program, "in stall");
    EXPECT_EQ(read->what, "two  lines what 9");
}

TEST(ClaimText, APartOfATextIsNone) {
    const std::string whole = platform::claim_text({31, "2027-01-03T20:42:11Z", "install", "deploy"});
    for (const std::string& text : {std::string(), whole.substr(0, whole.size() - 1), whole.substr(0, whole.find("what")),
                                    std::string("pid 0\nsince x\nprogram p\nwhat w\n"),
                                    std::string("pid 12x\nsince x\nprogram p\nwhat w\n")}) {
        EXPECT_FALSE(platform::read_claim_text(text).has_value()) << text;
    }
}

TEST(ClaimTime, IsIsoLocalTimeWithItsOffset) {
    const std::string now = platform::iso_local_time_now();
    ASSERT_EQ(now.size(), 25U) << now;
    for (const std::size_t at : {4U, 7U}) EXPECT_EQ(now[at], '-') << now;
    EXPECT_EQ(now[10], 'T') << now;
    EXPECT_TRUE(now[19] == '+' || now[19] == '-') << now;
    EXPECT_EQ(now[22], ':') << now;
}

TEST(Claim, IsRefusedWhileHeldAndTakenAgainOnceItsScopeEnded) {
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "unit-Q7.claim";
    {
        platform::ClaimResult first = platform::claim_file(file, "install", "deploy Q7");
        ASSERT_EQ(first.status, platform::ClaimStatus::claimed) << first.error;
        EXPECT_TRUE(first.claim.held());

        const platform::ClaimResult second = platform::claim_file(file, "install", "status Q7");
        ASSERT_EQ(second.status, platform::ClaimStatus::held_elsewhere);
        ASSERT_TRUE(second.holder.has_value());
        EXPECT_EQ(second.holder->pid, platform::current_process_id());
        EXPECT_EQ(second.holder->program, "install");
        EXPECT_EQ(second.holder->what, "deploy Q7");
        EXPECT_FALSE(second.claim.held());
    }
    const platform::ClaimResult again = platform::claim_file(file, "install", "provision Q7");
    ASSERT_EQ(again.status, platform::ClaimStatus::claimed) << again.error;
    EXPECT_TRUE(fs::exists(file)) << "the claim file stays in place";
}

TEST(Claim, AMovedClaimIsStillHeldAndReleaseLetsItGo) {
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "unit.claim";
    platform::ExclusiveClaim kept;
    {
        platform::ClaimResult taken = platform::claim_file(file, "install", "deploy");
        ASSERT_EQ(taken.status, platform::ClaimStatus::claimed) << taken.error;
        kept = std::move(taken.claim);
    }
    EXPECT_TRUE(kept.held());
    EXPECT_EQ(platform::claim_file(file, "install", "again").status, platform::ClaimStatus::held_elsewhere);
    kept.release();
    EXPECT_FALSE(kept.held());
    EXPECT_EQ(platform::claim_file(file, "install", "again").status, platform::ClaimStatus::claimed);
}

TEST(Claim, AFileLeftByAHolderThatIsGoneIsTakenOver) {
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "unit.claim";
    std::ofstream(file, std::ios::binary) << platform::claim_text({999999, "2020-01-01T00:00:00+00:00", "old", "crashed"})
                                          << "and more text than the new holder writes\n";
    const platform::ClaimResult taken = platform::claim_file(file, "install", "deploy");
    ASSERT_EQ(taken.status, platform::ClaimStatus::claimed) << taken.error;
    const auto holder = platform::read_claim_text(read_text(file));
    ASSERT_TRUE(holder.has_value()) << read_text(file);
    EXPECT_EQ(holder->pid, platform::current_process_id());
    EXPECT_EQ(holder->what, "deploy");
    EXPECT_EQ(read_text(file), platform::claim_text(*holder));
}

TEST(Claim, AMissingFolderIsAFailureWithTheReason) {
    platform_tests::ScratchFolder folder;
    const platform::ClaimResult result = platform::claim_file(folder.path / "missing" / "unit.claim", "install", "x");
    EXPECT_EQ(result.status, platform::ClaimStatus::failed);
    EXPECT_FALSE(result.error.empty());
}

// Another process holds the claim: the refusal names it.
TEST(Claim, AnotherProcessHoldingItIsNamed) {
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "unit.claim";
    platform::ClaimResult taken = platform::claim_file(file, "install", "deploy Q7");
    ASSERT_EQ(taken.status, platform::ClaimStatus::claimed) << taken.error;
    const auto outcome = platform::run_process(platform::ProcessSpec{
        PROCESS_PROBE, {"claim", platform::path_to_utf8(file), "status"}, std::nullopt, std::chrono::seconds(60)});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    std::string out = outcome.out;
    std::erase(out, '\r');
    EXPECT_EQ(out, "held " + std::to_string(platform::current_process_id()) + "|install|deploy Q7\n");
}

}  // namespace
