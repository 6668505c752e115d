#include <gtest/gtest.h>

#include "platform/process.h"

namespace {

platform::ProcessOutcome run_probe(std::vector<std::string> args, std::optional<std::string> input) {
    return platform::run_process(platform::ProcessSpec{CONSOLE_PROBE, std::move(args), std::move(input),
                                                       std::chrono::seconds(60)});
}

TEST(WindowsConsole, PipedInputLinesArriveWithoutLineEndsAndOutputKeepsItsBytes) {
    const auto outcome = run_probe({"echo"}, "да\r\nq\nНавигатор ✅ 📱\r\n\r\nlast line");
    EXPECT_EQ(outcome.out, "[да]\n[q]\n[Навигатор ✅ 📱]\n[]\n[last line]\nend of input\n");
    EXPECT_EQ(outcome.exit_status, 130);
}

TEST(WindowsConsole, EmptyInputIsTheEndOfInput) {
    const auto outcome = run_probe({"echo"}, std::string());
    EXPECT_EQ(outcome.out, "end of input\n");
    const auto without_input = run_probe({"echo"}, std::nullopt);
    EXPECT_EQ(without_input.out, "end of input\n");
}

TEST(WindowsConsole, CodePageThroughTheInterpreterLeavesOutputIntact) {
    const auto outcome = run_probe({"chcp", "Готово ✅"}, std::nullopt);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "Готово ✅\n");
    EXPECT_EQ(outcome.err, "stderr: Готово ✅\n");
}

}  // namespace
