// A claim and an append-only file when their process is ended by
// TerminateProcess: the claim goes at once, every appended line stays.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/append_file.h"
#include "platform/claim.h"
#include "platform/paths.h"
#include "platform/win32/wide_text.h"
#include "tests/platform/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The process probe as a child: ended and closed when the test ends.
struct ProbeChild {
    PROCESS_INFORMATION info{};
    bool started = false;
    explicit ProbeChild(const std::vector<std::string>& args) {
        std::wstring line = L"\"" + platform::win32::widen(PROCESS_PROBE) + L"\"";
        for (const auto& arg : args) line += L" \"" + platform::win32::widen(arg) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &info) != 0;
    }
    ProbeChild(const ProbeChild&) = delete;
    ProbeChild& operator=(const ProbeChild&) = delete;
    ~ProbeChild() {
        if (!started) return;
        end();
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
    // Ends the child as a crash or the task manager would, and waits for its end.
    bool end() const {
        ::TerminateProcess(info.hProcess, 9);
        return ::WaitForSingleObject(info.hProcess, 60'000) == WAIT_OBJECT_0;
    }
};

bool wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(EndedHolder, TheSecondProgramIsRefusedWithTheFirstsPidThenClaimsAtOnce) {
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "unit-Q7.claim";
    ProbeChild first({"claim", platform::path_to_utf8(file), "deploy Q7"});
    ASSERT_TRUE(first.started);
    ASSERT_TRUE(wait_until([&] {
        const auto holder = platform::read_claim_text(platform_tests::read_text(file));
        return holder && holder->pid == static_cast<std::int64_t>(first.info.dwProcessId);
    }));
    const platform::ClaimResult refused = platform::claim_file(file, "install", "deploy Q7");
    ASSERT_EQ(refused.status, platform::ClaimStatus::held_elsewhere) << refused.error;
    ASSERT_TRUE(refused.holder.has_value());
    EXPECT_EQ(refused.holder->pid, static_cast<std::int64_t>(first.info.dwProcessId));
    EXPECT_EQ(refused.holder->what, "deploy Q7");

    ASSERT_TRUE(first.end());
    const platform::ClaimResult taken = platform::claim_file(file, "install", "deploy Q7");
    EXPECT_EQ(taken.status, platform::ClaimStatus::claimed) << taken.error;
}

TEST(EndedWriter, LeavesEveryAppendedLineInItsFile) {
    constexpr int LINES = 60;
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / "record.jsonl";
    ProbeChild writer({"append", platform::path_to_utf8(file), std::to_string(LINES)});
    ASSERT_TRUE(writer.started);
    ASSERT_TRUE(wait_until([&] { return fs::exists(fs::path(file.native() + L".done")); }));
    ASSERT_TRUE(writer.end());
    std::string expected;
    for (int line = 1; line <= LINES; ++line) expected += "line " + std::to_string(line) + "\n";
    EXPECT_EQ(platform_tests::read_text(file), expected);
}

}  // namespace
