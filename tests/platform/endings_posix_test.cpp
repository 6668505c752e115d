// Every signal that ends a run takes the interrupt's way out: a child blocked
// in a child wait or in a pause gets it, runs its clean-up (which writes the
// ending's name) and leaves with the ending's exit code; a second signal
// while it finishes changes nothing but what the rule of the kinds says.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/interrupt.h"
#include "tests/platform/probe_child_posix.h"
#include "tests/platform/scratch_folder.h"

namespace {

using platform_tests::read_text;
using platform_tests::ChildEnd;
using platform_tests::ProbeChild;
using platform_tests::ScratchFolder;
using platform_tests::wait_for_file;

struct EndingCase {
    const char* blocked_in;  // "wait": a child wait; "sleep": a pause
    int first;               // the signal that ends the run
    int second;              // the one that comes while it finishes; 0 for none
    const char* cleaned_up_as;
    int exit_code;
};

void PrintTo(const EndingCase& ending, std::ostream* out) {
    *out << ending.blocked_in << " " << ending.first << " then " << ending.second;
}

class SignalEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(SignalEnding, EndsThroughTheInterruptWithTheEndingsCode) {
    const EndingCase& ending = GetParam();
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    ProbeChild probe({"ending", ending.blocked_in, folder.path.string()});
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(wait_for_file(folder.path / "started"));
    probe.send(ending.first);
    ASSERT_TRUE(wait_for_file(folder.path / "ended")) << "the clean-up did not run";
    if (ending.second != 0) probe.send(ending.second);
    std::ofstream(folder.path / "go").close();
    const ChildEnd end = probe.finish();
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.code, ending.exit_code);
    EXPECT_EQ(read_text(folder.path / "ended"), ending.cleaned_up_as);
}

std::string case_name(const testing::TestParamInfo<EndingCase>& info) {
    const auto name = [](int number) -> std::string {
        switch (number) {
            case SIGINT:
                return "Int";
            case SIGTERM:
                return "Term";
            case SIGHUP:
                return "Hup";
            default:
                return "";
        }
    };
    return std::string(info.param.blocked_in) + name(info.param.first) + "Then" +
           (info.param.second != 0 ? name(info.param.second) : "Nothing");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SignalEnding,
    testing::Values(EndingCase{"wait", SIGTERM, 0, "terminate", 143}, EndingCase{"sleep", SIGTERM, 0, "terminate", 143},
                    EndingCase{"wait", SIGHUP, 0, "hang-up", 129}, EndingCase{"sleep", SIGHUP, 0, "hang-up", 129},
                    EndingCase{"wait", SIGINT, 0, "interrupt", 130}, EndingCase{"sleep", SIGINT, 0, "interrupt", 130},
                    // The same signal again while the program finishes: harmless.
                    EndingCase{"wait", SIGTERM, SIGTERM, "terminate", 143},
                    EndingCase{"sleep", SIGHUP, SIGHUP, "hang-up", 129},
                    // A Ctrl+C does not hide that the program was told to go ...
                    EndingCase{"sleep", SIGTERM, SIGINT, "terminate", 143},
                    // ... and a termination after a Ctrl+C is what the exit code says.
                    EndingCase{"sleep", SIGINT, SIGTERM, "interrupt", 143},
                    // Of two endings that ask the program to go, the first one stays.
                    EndingCase{"wait", SIGHUP, SIGTERM, "hang-up", 129}),
    case_name);

// Started under nohup (the hang-up ignored), the program keeps ignoring it.
TEST(SignalEndingUnderNohup, TheHangUpStaysIgnored) {
    ScratchFolder folder;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction kept {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &kept), 0);
    ProbeChild probe({"ending", "sleep", folder.path.string()});
    ::sigaction(SIGHUP, &kept, nullptr);
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(wait_for_file(folder.path / "started"));
    probe.send(SIGHUP);
    probe.send(SIGTERM);
    ASSERT_TRUE(wait_for_file(folder.path / "ended"));
    std::ofstream(folder.path / "go").close();
    const ChildEnd end = probe.finish();
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.code, 143);
    EXPECT_EQ(read_text(folder.path / "ended"), "terminate");
}

}  // namespace
