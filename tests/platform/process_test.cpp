#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

platform::ProcessOutcome run_probe(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return platform::run_process(platform::ProcessSpec{PROCESS_PROBE, std::move(args), std::move(input), timeout});
}

TEST(RunProcess, ReturnsTheExitCode) {
    for (int code : {0, 1, 7, 42}) {
        const auto outcome = run_probe({"exit", std::to_string(code)});
        EXPECT_EQ(outcome.exit_status, code);
        EXPECT_FALSE(outcome.timed_out);
    }
}

TEST(RunProcess, PassesArgumentsAsWordsWithoutAShell) {
    const auto outcome = run_probe({"args", "two words", "$HOME", "'quoted'", "Привет;|&", ""});
    EXPECT_EQ(outcome.exit_status, 0);
    std::string flattened = outcome.out;
    std::erase(flattened, '\r');
    EXPECT_EQ(flattened, "two words\n$HOME\n'quoted'\nПривет;|&\n\n");
}

TEST(RunProcess, KeepsLargeOutputsOnBothStreamsApart) {
    constexpr long BYTES = 6 * 1024 * 1024;
    const auto outcome = run_probe({"flood", std::to_string(BYTES)});
    EXPECT_EQ(outcome.exit_status, 0);
    ASSERT_EQ(outcome.out.size(), static_cast<std::size_t>(BYTES));
    ASSERT_EQ(outcome.err.size(), static_cast<std::size_t>(BYTES));
    EXPECT_EQ(outcome.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(outcome.err.find_first_not_of('e'), std::string::npos);
}

TEST(RunProcess, FeedsStandardInput) {
    std::string input;
    for (int i = 0; input.size() < 3 * 1024 * 1024; ++i) input += "line " + std::to_string(i) + "\n";
    const auto outcome = run_probe({"cat"}, input);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, input);
}

TEST(RunProcess, GivesAnEmptyStandardInputWhenNoneIsSet) {
    const auto outcome = run_probe({"cat"});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "");
}

TEST(RunProcess, ReplacesBytesThatAreNotUtf8) {
    const auto outcome = run_probe({"raw"});
    EXPECT_EQ(outcome.out, "ok \uFFFD\uFFFD café \uFFFD");
    EXPECT_EQ(outcome.err, "err \uFFFD\uFFFD");
}

TEST(RunProcess, StopsTheChildWhenTheTimeLimitPasses) {
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_probe({"sleep", "60000"}, std::nullopt, std::chrono::milliseconds(300));
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(RunProcess, ChildWithinItsTimeLimitEndsNormally) {
    const auto outcome = run_probe({"exit", "3"}, std::nullopt, std::chrono::milliseconds(30000));
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 3);
}

TEST(RunProcess, MissingProgramIsAProcessError) {
    const platform::ProcessSpec spec{std::string(PROCESS_PROBE) + "-missing", {}, std::nullopt, std::nullopt};
    EXPECT_THROW(platform::run_process(spec), platform::ProcessError);
}

}  // namespace
