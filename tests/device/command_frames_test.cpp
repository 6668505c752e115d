// The framed shell session: the reader on captured answers (output with and
// without a last line break, text that looks like a frame, a session that
// broke off) and the script's form.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "installer/device/command_frames.h"
#include "installer/text.h"
#include "tests/support/case_name.h"

namespace installer {

// Feeds the frame reader hand-built sessions and checks the form of the marker and the script. The
// helpers wrap text in begin and end lines that carry the marker, and read_frames must give back
// output, error text and status for the commands whose frames are whole on both streams. This
// printer makes a failed comparison show its answers with line breaks escaped; it stands in the
// answer type's own namespace, where googletest finds it by argument-dependent lookup.
void PrintTo(const FramedAnswer& answer, std::ostream* out) {
    *out << "{" << answer.exit_status << ", " << testing::PrintToString(answer.out) << ", "
         << testing::PrintToString(answer.err) << "}";
}

namespace {

using pellaro_test::PrintTo;

const std::string M = "0123456789abcdef0123456789abcdef";
// Has the form of a real marker but belongs to another session, so lines that carry it must come
// back as plain output.
const std::string OTHER = "fedcba9876543210fedcba9876543210";

// A line break follows the text whether or not the text ends in one, so the end line starts a line
// of its own and the reader has to take exactly one break off. The text "null" is followed by one
// break and "Success\n" by two, which keeps the two kinds of ending apart.
std::string frame(std::size_t index, const std::string& text, int status) {
    return M + " B " + std::to_string(index) + "\n" + text + "\n" + M + " E " + std::to_string(index) + " " +
           std::to_string(status) + "\n";
}

// The same frame from a unit whose shell sends its text through a terminal,
// which turns every "\n" into "\r\n".
std::string terminal_frame(std::size_t index, const std::string& text, int status) {
    // Translates the finished frame, so the carriage returns fall on the marker lines too and not
    // just inside the text.
    std::string translated;
    for (const char c : frame(index, text, status)) {
        if (c == '\n') translated += '\r';
        translated += c;
    }
    return translated;
}

struct FrameCase {
    const char* name;
    std::string out;
    std::string err;
    // The number of commands the script held; a session that broke off yields fewer answers than
    // this.
    std::size_t count;
    std::vector<FramedAnswer> answers;
};

class FrameReaderTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameReaderTest, SplitsTheSessionPerCommand) {
    const auto& c = GetParam();
    EXPECT_EQ(read_frames(M, c.out, c.err, c.count), c.answers);
}

// An answer counts only if its begin and end lines are whole on both streams and carry the same
// status. With three commands and a break inside the second, just the first answer comes back; an
// end line that lacks its line break, or has no number as status, is not an end. A marker in the
// middle of a line is output. No name generator is passed, so googletest numbers these cases by
// position.
INSTANTIATE_TEST_SUITE_P(
    CapturedSessions, FrameReaderTest,
    testing::Values(
        FrameCase{"TwoCommands", frame(0, "Success\n", 0) + frame(1, "", 0), frame(0, "", 0) + frame(1, "", 0), 2,
                  {{0, "Success\n", ""}, {0, "", ""}}},
        FrameCase{"NoLastLineBreak", frame(0, "null", 0), frame(0, "", 0), 1, {{0, "null", ""}}},
        FrameCase{"OnlyLineBreaks", frame(0, "\n\n", 0), frame(0, "\n", 0), 1, {{0, "\n\n", "\n"}}},
        FrameCase{"StatusAndStandardError", frame(0, "", 0) + frame(1, "", 255),
                  frame(0, "", 0) + frame(1, "Exception occurred while executing 'grant':\n", 255), 2,
                  {{0, "", ""}, {255, "", "Exception occurred while executing 'grant':\n"}}},
        FrameCase{"TextBeforeTheFirstFrameIsNoCommands", "mksh: warning\n" + frame(0, "a\n", 0), frame(0, "", 0), 1,
                  {{0, "a\n", ""}}},
        FrameCase{"ForeignMarkerIsOutput",
                  frame(0, OTHER + " E 0 0\n" + OTHER + " B 1\nx", 3) + frame(1, "y\n", 0),
                  frame(0, "", 3) + frame(1, "", 0), 2,
                  {{3, OTHER + " E 0 0\n" + OTHER + " B 1\nx", ""}, {0, "y\n", ""}}},
        FrameCase{"MarkerWithoutItsLineIsOutput", frame(0, "see " + M + " E 0 7 here\n", 0), frame(0, "", 0), 1,
                  {{0, "see " + M + " E 0 7 here\n", ""}}},
        FrameCase{"BrokeOffInTheSecondCommand", frame(0, "ok\n", 0) + M + " B 1\npartial",
                  frame(0, "", 0) + M + " B 1\n", 3, {{0, "ok\n", ""}}},
        FrameCase{"EndLineWithoutItsLineBreak", frame(0, "", 0) + M + " B 1\n\n" + M + " E 1 0",
                  frame(0, "", 0) + frame(1, "", 0), 2, {{0, "", ""}}},
        FrameCase{"StreamsDisagreeOnTheStatus", frame(0, "", 0), frame(0, "", 1), 1, {}},
        FrameCase{"MissingOnStandardError", frame(0, "", 0), "", 1, {}},
        FrameCase{"ShellPrintedNothing", "", "", 2, {}},
        FrameCase{"ScriptEchoedBack", "echo " + M + " B 0; echo " + M + " B 0 >&2\n", "", 1, {}},
        // Each answer reads as the same command's answer alone: its line
        // endings normalised, a lone "\r" at the end included.
        FrameCase{"LoneCarriageReturnAtTheEnd", frame(0, "abc\r", 0) + frame(1, "x\r\ny\r", 0),
                  frame(0, "warn\r", 0) + frame(1, "", 0), 2, {{0, "abc\n", "warn\n"}, {0, "x\ny\n", ""}}},
        FrameCase{"TerminalLineBreaks", terminal_frame(0, "Success\n", 0) + terminal_frame(1, "null", 1),
                  terminal_frame(0, "", 0) + terminal_frame(1, "oops\n", 1), 2,
                  {{0, "Success\n", ""}, {1, "null", "oops\n"}}},
        FrameCase{"StatusNotANumber", M + " B 0\n\n" + M + " E 0 \n", M + " B 0\n\n" + M + " E 0 \n", 1, {}}));

TEST(FrameMarker, IsRandomHexOf128Bits) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string marker = new_frame_marker();
        ASSERT_EQ(marker.size(), 32u);
        EXPECT_EQ(marker.find_first_not_of("0123456789abcdef"), std::string::npos) << marker;
        seen.insert(marker);
    }
    // With 128 random bits a repeat among 64 draws is out of the question in practice, so a
    // smaller set means a fixed or badly seeded source.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(FramedScript, NamesTheMarkerOnlyInFramingLines) {
    const std::string script = framed_script(M, {"'pm' 'grant' 'a' 'b'", "'settings' 'get' 'secure' 'x'"});
    std::size_t framing = 0;
    for (const auto line : text::split_lines(script)) {
        if (!text::contains(line, M)) {
            // A command gains only </dev/null, which keeps it from reading the rest of the script
            // off the shell's standard input.
            EXPECT_TRUE(line == "'pm' 'grant' 'a' 'b' </dev/null" || line == "'settings' 'get' 'secure' 'x' </dev/null" ||
                        line == "exit 0")
                << line;
            continue;
        }
        // The end line saves $? in s first, because the empty echo after it would replace the
        // command's status with its own.
        EXPECT_TRUE(line.starts_with("echo " + M) || line.starts_with("s=$?; echo \"\"; echo " + M)) << line;
        ++framing;
    }
    // One begin and one end line for each of the two commands.
    EXPECT_EQ(framing, 4u);
}

}  // namespace
}  // namespace installer
