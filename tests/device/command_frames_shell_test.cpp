// The framed script run by the system's POSIX shell, as the unit's shell runs
// it: every command's output, standard error and status come back separately,
// byte for byte, whatever the command prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/device/command_frames.h"
#include "platform/process.h"

namespace installer {
namespace {

TEST(FramedScriptInShell, EachCommandComesBackAsIfItRanAlone) {
    const std::string marker = new_frame_marker();
    const std::vector<std::string> lines = {
        "printf 'no line break'",
        "printf 'two\\n\\nlines\\n'; printf 'warn' >&2; exit 3",
        "cat",  // reads the null device, not the rest of the script
        "printf '%s B 3\\n' '" + std::string(40, 'f') + "'",
        "",
        "exit 255",
        "printf 'carriage return\\r'; printf 'e\\r' >&2",
    };
    // `exit` in a command would end the session: each test command runs in a subshell.
    std::vector<std::string> wrapped;
    for (const auto& line : lines) wrapped.push_back("( " + (line.empty() ? std::string(":") : line) + " )");
    platform::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.input = framed_script(marker, wrapped);
    spec.timeout = std::chrono::seconds(20);
    const auto outcome = platform::run_process(spec);
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;

    const auto answers = read_frames(marker, outcome.out, outcome.err, wrapped.size());
    ASSERT_EQ(answers.size(), wrapped.size()) << outcome.out << outcome.err;
    EXPECT_EQ(answers[0].out, "no line break");
    EXPECT_EQ(answers[0].exit_status, 0);
    EXPECT_EQ(answers[1].out, "two\n\nlines\n");
    EXPECT_EQ(answers[1].err, "warn");
    EXPECT_EQ(answers[1].exit_status, 3);
    EXPECT_EQ(answers[2].out, "");
    EXPECT_EQ(answers[3].out, std::string(40, 'f') + " B 3\n");
    EXPECT_EQ(answers[4].out, "");
    EXPECT_EQ(answers[4].err, "");
    EXPECT_EQ(answers[5].exit_status, 255);
    // As a command run alone reads: its line endings normalised, the lone "\r" too.
    EXPECT_EQ(answers[6].out, "carriage return\n");
    EXPECT_EQ(answers[6].err, "e\n");
}

}  // namespace
}  // namespace installer
