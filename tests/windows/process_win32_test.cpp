#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32/interrupt_win32.h"

namespace {

using namespace std::chrono_literals;

// A child that should end at once but does not fails its test at this limit
// instead of holding the test program until the test runner's own limit.
constexpr auto CHILD_LIMIT = 60s;

platform::ProcessOutcome run_adb(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
                                 std::chrono::milliseconds timeout = CHILD_LIMIT) {
    return platform::run_process(platform::ProcessSpec{ADB_DOUBLE, std::move(args), std::move(input), timeout});
}

// The process id after "<label> " in the double's output.
DWORD reported_pid(const std::string& out, const std::string& label) {
    const auto at = out.find(label + " ");
    if (at == std::string::npos) return 0;
    return static_cast<DWORD>(std::stoul(out.substr(at + label.size() + 1)));
}

// True when the process has ended within the given time.
bool ends_within(DWORD pid, std::chrono::milliseconds limit) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;  // already gone
    const bool ended = ::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

void stop(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return;
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
}

TEST(WindowsProcess, EveryWordReachesTheChildUnchanged) {
    const std::vector<std::string> words{
        "a b", "\"q\"", "back\\slash\\", "\\\\server\\share", "", "Навигатор",
        "tab\there", "\\\"", "a\\\\\"b", "trailing\\\\", "C:\\Program Files\\", "'single' $HOME %PATH%", "\\"};
    std::vector<std::string> args{"words"};
    args.insert(args.end(), words.begin(), words.end());
    const auto outcome = run_adb(args);
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    std::string expected;
    for (const auto& word : words) expected += "[" + word + "]\n";
    EXPECT_EQ(outcome.out, expected);
}

TEST(WindowsProcess, ExitStatusAndBothStreamsAreKeptApart) {
    struct Case {
        std::string status, out, err;
    };
    for (const Case& c : {Case{"0", "version 1", ""}, Case{"1", "", "error: device offline"},
                          Case{"255", "Готово", "❌ Ошибка"}, Case{"300", "x", "y"}}) {
        const auto outcome = run_adb({"exit", c.status, c.out, c.err});
        EXPECT_EQ(outcome.exit_status, std::stoi(c.status));
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_FALSE(outcome.timed_out);
    }
}

TEST(WindowsProcess, VersionOfTheToolDouble) {
    const auto outcome = run_adb({"version"}, std::nullopt, 15s);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out.rfind("Android Debug Bridge version 1.0.41\r\n", 0), 0u) << outcome.out;
}

TEST(WindowsProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
    constexpr long BYTES = 4 * 1024 * 1024;
    const auto outcome = run_adb({"flood", std::to_string(BYTES)});
    EXPECT_EQ(outcome.exit_status, 0);
    ASSERT_EQ(outcome.out.size(), static_cast<std::size_t>(BYTES));
    ASSERT_EQ(outcome.err.size(), static_cast<std::size_t>(BYTES));
    EXPECT_EQ(outcome.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(outcome.err.find_first_not_of('e'), std::string::npos);
}

TEST(WindowsProcess, ScriptedShellGetsItsInputAndTheInputEnds) {
    std::string script = "pm install -i 'com.android.packageinstaller' -t -g -r '/data/local/tmp/Navigator.apk'\nexit\n";
    std::string large(2 * 1024 * 1024, 'z');
    for (const std::string& input : {script, large}) {
        const auto outcome = run_adb({"shell"}, input, 30s);
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.out, input);
    }
}

TEST(WindowsProcess, TimeLimitStopsTheChildAndWhatItStarted) {
    const auto outcome = run_adb({"spawn-hang"}, std::string("exit\n"), 1500ms);
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_NE(outcome.exit_status, 0);
    const DWORD grandchild = reported_pid(outcome.out, "child");
    ASSERT_NE(grandchild, 0u) << outcome.out;
    EXPECT_TRUE(ends_within(grandchild, 10s));
    stop(grandchild);
}

TEST(WindowsProcess, ServerStartedThroughTheToolOutlivesTheRunWithoutHangingIt) {
    // The server holds the pipes of the run open; the run must end with the tool.
    const auto outcome = run_adb({"start-server"}, std::nullopt, 30s);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 0);
    const DWORD server = reported_pid(outcome.out, "server");
    ASSERT_NE(server, 0u) << outcome.out;
    EXPECT_FALSE(ends_within(server, 0ms));
    stop(server);
}

TEST(WindowsProcess, InterruptDuringTheWaitStopsTheChild) {
    const auto marker = platform::temp_directory() / ("pellaro-hang-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::remove(marker);
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // The interrupt comes once the child is surely running.
        for (int i = 0; i < 3000 && !done && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
        platform::win32::raise_interrupt();
    });
    EXPECT_THROW(run_adb({"hang-noting", platform::path_to_utf8(marker)}), platform::Interrupted);
    done = true;
    interrupter.join();
    EXPECT_TRUE(platform::interrupt_requested());
    platform::clear_interrupt();
    EXPECT_FALSE(platform::interrupt_requested());

    std::ifstream noted(marker);
    DWORD pid = 0;
    ASSERT_TRUE(noted >> pid);
    EXPECT_TRUE(ends_within(pid, 10s));
    stop(pid);
    noted.close();
    std::filesystem::remove(marker);
}

TEST(WindowsProcess, EventLeftSignalledByAClearedInterruptEndsNoWait) {
    platform::win32::raise_interrupt();
    platform::clear_interrupt();
    ::SetEvent(platform::win32::interrupt_event());  // the handler's second step, come late
    const auto outcome = run_adb({"exit", "4", "out", "err"});
    EXPECT_EQ(outcome.exit_status, 4);
    EXPECT_EQ(outcome.out, "out");
    EXPECT_NO_THROW(platform::sleep_interruptible(20ms));
    EXPECT_EQ(::WaitForSingleObject(platform::win32::interrupt_event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WindowsProcess, ProgramsThatCannotStartAreProcessErrors) {
    for (const std::string& program : {std::string(ADB_DOUBLE) + ".missing", std::string("C:\\no\\such\\adb.exe"),
                                      std::string("bad\"name.exe")}) {
        EXPECT_THROW(platform::run_process(platform::ProcessSpec{program, {"version"}, std::nullopt, CHILD_LIMIT}),
                     platform::ProcessError)
            << program;
    }
}

}  // namespace
