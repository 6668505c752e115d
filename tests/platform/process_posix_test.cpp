// Behaviour that only POSIX hosts have: signals, shells and daemonizing children.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "platform/interrupt.h"
#include "platform/process.h"

namespace {

platform::ProcessOutcome run_shell(const std::string& script) {
    return platform::run_process(platform::ProcessSpec{"/bin/sh", {"-c", script}, std::nullopt, std::nullopt});
}

TEST(RunProcessPosix, ReportsASignalAs128PlusItsNumber) {
    EXPECT_EQ(run_shell("kill -TERM $$").exit_status, 128 + SIGTERM);
}

TEST(RunProcessPosix, TimeLimitKillsWithSigkill) {
    const auto outcome = platform::run_process(
        platform::ProcessSpec{"/bin/sleep", {"60"}, std::nullopt, std::chrono::milliseconds(200)});
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 128 + SIGKILL);
}

// adb forks its server, which lives on with our pipes for a moment; the run
// must end when the direct child ends, not when the last holder closes them.
TEST(RunProcessPosix, DaemonizingGrandchildDoesNotHoldTheRunOpen) {
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_shell("sleep 60 & echo $!");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const pid_t grandchild = static_cast<pid_t>(std::stol(outcome.out));
    ::kill(grandchild, SIGKILL);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(RunProcessPosix, InterruptDuringTheWaitKillsTheChildAndThrows) {
    platform::install_interrupt_handler();
    // The child interrupts us itself, so the signal arrives while we wait for it.
    EXPECT_THROW(run_shell("kill -INT $PPID; exec sleep 60"), platform::Interrupted);
    EXPECT_TRUE(platform::interrupt_requested());
    platform::clear_interrupt();
    EXPECT_FALSE(platform::interrupt_requested());
    EXPECT_EQ(run_shell("exit 5").exit_status, 5);
}

TEST(RunProcessPosix, PendingInterruptStopsTheNextRunBeforeItStarts) {
    platform::install_interrupt_handler();
    ::raise(SIGINT);
    EXPECT_THROW(run_shell("exit 0"), platform::Interrupted);
    EXPECT_THROW(platform::sleep_interruptible(std::chrono::milliseconds(60000)), platform::Interrupted);
    platform::clear_interrupt();
    platform::sleep_interruptible(std::chrono::milliseconds(1));
}

}  // namespace
