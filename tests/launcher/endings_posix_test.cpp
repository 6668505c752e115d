// The program's exit code for each signal that ends a run while a tool runs:
// the same way out and line as Ctrl+C, the code of the ending.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/paths.h"
#include "tests/launcher/launcher_fixture.h"

namespace launcher_test {
namespace {

class EndingTest : public LauncherTest {};

TEST_F(EndingTest, EachSignalWhileAToolRunsEndsWithItsCode) {
    struct Row {
        const char* signal;
        int exit_status;
    };
    for (const Row& row : {Row{"INT", 130}, Row{"TERM", 143}, Row{"HUP", 129}}) {
        // The stand-in adb sends the signal to the program that started it, then waits to be stopped.
        install_host_tools({{"adb", std::string("#!/bin/sh\nkill -") + row.signal + " $PPID\nexec sleep 60\n"},
                            {"aapt", "#!/bin/sh\nexit 0\n"}});
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = run_program({"--self-check"});
        EXPECT_EQ(outcome.exit_status, row.exit_status) << row.signal << outcome.err;
        EXPECT_EQ(outcome.out, "\nОперация прервана.\n") << row.signal;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << row.signal;
    }
}

}  // namespace
}  // namespace launcher_test
