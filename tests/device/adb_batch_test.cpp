// Independent commands in one framed shell session, through a stand-in runner
// that plays the unit's shell: every command comes back with its own answer
// whether its session ran whole, broke off or could not be framed at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/text.h"

namespace installer {
namespace {

const std::string QUOTED_GRANT = "'pm' 'grant' 'p' 'A'";
const std::string QUOTED_PUT = "'settings' 'put' 'global' 'x' '1'";
const std::string QUOTED_GET = "'settings' 'get' 'global' 'x'";

// The unit's answer to each command line (as the unit's shell receives it).
const std::map<std::string, CommandResult> ANSWERS = {
    {QUOTED_GRANT, {255, "", "Exception occurred while executing 'grant':\n"}},
    {QUOTED_PUT, {0, "", ""}},
    {QUOTED_GET, {0, "1", ""}},  // no line break at the end
};

// Plays the unit's shell. A script's sessions give whole frames for at most
// `whole_frames` commands and then break off; `frames_work` false: the shell
// mixes its streams, so no frame comes back whole.
class ShellStandIn final : public CommandRunner {
public:
    std::size_t whole_frames = 1000;
    bool frames_work = true;
    // The command line on which a session hangs until its limit passes (the
    // first session holding it; run again, it would hang again).
    std::string hangs_on;
    std::vector<std::string> sessions;  // each session's command lines, joined by " | "
    std::vector<std::size_t> session_sizes;
    std::vector<std::chrono::milliseconds> session_limits;
    std::vector<std::string> alone;     // commands run alone

    platform::ProcessOutcome run(const platform::ProcessSpec& spec) override {
        platform::ProcessOutcome outcome;
        outcome.exit_status = 0;
        // -s S shell WORDS...
        if (!spec.input) {
            std::vector<std::string> words(spec.args.begin() + 3, spec.args.end());
            const std::string line = text::join(words, " ");
            alone.push_back(line);
            const CommandResult& answer = ANSWERS.at(line);
            return {answer.exit_status, false, answer.stdout_text, answer.stderr_text};
        }
        std::string marker;
        std::vector<std::string> lines;
        for (const auto line : text::split_lines(*spec.input)) {
            if (line.starts_with("echo ") && marker.empty()) marker = std::string(line.substr(5, 32));
            if (line.ends_with(" </dev/null")) lines.emplace_back(line.substr(0, line.size() - 11));
        }
        sessions.push_back(text::join(lines, " | "));
        session_sizes.push_back(lines.size());
        session_limits.push_back(spec.timeout.value_or(std::chrono::milliseconds(0)));
        for (std::size_t i = 0; i < lines.size() && i < whole_frames; ++i) {
            if (lines[i] == hangs_on) {
                // Its begin frame came back, then nothing until the limit.
                outcome.out += marker + " B " + std::to_string(i) + "\n";
                outcome.err += marker + " B " + std::to_string(i) + "\n";
                outcome.timed_out = true;
                outcome.exit_status = 137;
                break;
            }
            const CommandResult answer = lines[i] == ":" ? CommandResult{} : ANSWERS.at(lines[i]);
            const std::string index = std::to_string(i);
            const std::string status = std::to_string(answer.exit_status);
            const std::string out = marker + " B " + index + "\n" + answer.stdout_text + "\n" + marker + " E " +
                                    index + " " + status + "\n";
            const std::string err = marker + " B " + index + "\n" + answer.stderr_text + "\n" + marker + " E " +
                                    index + " " + status + "\n";
            outcome.out += out;
            if (frames_work) {
                outcome.err += err;
            } else {
                outcome.out += err;
            }
        }
        return outcome;
    }
};

struct BatchTest : testing::Test {
    BatchTest() {
        const auto tools = std::filesystem::temp_directory_path() / "pellaro-batch-test";
        std::filesystem::create_directories(tools);
        std::ofstream(tools / "adb", std::ios::app).flush();
        session.adb = tools / "adb";
        session.serial = "S";
        session.runner = &shell;
    }
    ShellStandIn shell;
    UnitSession session;
};

const std::vector<std::vector<std::string>> COMMANDS = {
    {"shell", "pm", "grant", "p", "A"},
    {"shell", "settings", "put", "global", "x", "1"},
    {"shell", "settings", "get", "global", "x"},
};

void expect_answers(const std::vector<std::optional<CommandResult>>& results) {
    ASSERT_EQ(results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(results[i].has_value()) << i;
        const CommandResult& expected = ANSWERS.at(i == 0 ? QUOTED_GRANT : i == 1 ? QUOTED_PUT : QUOTED_GET);
        EXPECT_EQ(results[i]->exit_status, expected.exit_status) << i;
        EXPECT_EQ(results[i]->stdout_text, expected.stdout_text) << i;
        EXPECT_EQ(results[i]->stderr_text, expected.stderr_text) << i;
    }
}

TEST_F(BatchTest, WholeSessionAnswersEachCommandAfterOneProbe) {
    expect_answers(run_adb_batch(session, COMMANDS));
    expect_answers(run_adb_batch(session, COMMANDS));
    const std::string all = QUOTED_GRANT + " | " + QUOTED_PUT + " | " + QUOTED_GET;
    EXPECT_EQ(shell.sessions, (std::vector<std::string>{":", all, all}));
    EXPECT_TRUE(shell.alone.empty());
}

TEST_F(BatchTest, SessionBrokenOffLeavesTheRestToRunAlone) {
    shell.whole_frames = 2;  // the probe passes; the session breaks off after two commands
    expect_answers(run_adb_batch(session, COMMANDS));
    EXPECT_EQ(shell.alone, (std::vector<std::string>{QUOTED_GET}));
    EXPECT_TRUE(session.pipelining);
}

TEST_F(BatchTest, ShellThatCannotFrameGetsEveryCommandAloneFromThenOn) {
    shell.frames_work = false;
    expect_answers(run_adb_batch(session, COMMANDS));
    expect_answers(run_adb_batch(session, COMMANDS));
    EXPECT_EQ(shell.sessions, (std::vector<std::string>{":"}));  // only the probe
    EXPECT_EQ(shell.alone.size(), 6u);
    EXPECT_FALSE(session.pipelining);
}

TEST_F(BatchTest, PipeliningOffRunsEachCommandAlone) {
    session.pipelining = false;
    expect_answers(run_adb_batch(session, COMMANDS));
    EXPECT_TRUE(shell.sessions.empty());
    EXPECT_EQ(shell.alone, (std::vector<std::string>{QUOTED_GRANT, QUOTED_PUT, QUOTED_GET}));
}

TEST_F(BatchTest, LongRunsGoInSessionsOfBoundedSizeWithLimitsByTheirCount) {
    session.timing.adb_run = std::chrono::seconds(120);
    session.timing.session_command = std::chrono::seconds(1);
    const std::size_t count = 2 * MAX_SESSION_COMMANDS + 2;
    const std::vector<std::vector<std::string>> commands(count, COMMANDS[1]);
    const auto results = run_adb_batch(session, commands);
    ASSERT_EQ(results.size(), count);
    for (const auto& result : results) EXPECT_TRUE(result && result->exit_status == 0);
    // The probe, then two full sessions and the last two commands.
    EXPECT_EQ(shell.session_sizes, (std::vector<std::size_t>{1, MAX_SESSION_COMMANDS, MAX_SESSION_COMMANDS, 2}));
    EXPECT_EQ(shell.session_limits[1], std::chrono::seconds(120 + MAX_SESSION_COMMANDS));
    EXPECT_EQ(shell.session_limits[3], std::chrono::seconds(122));
    EXPECT_TRUE(shell.alone.empty());
}

TEST_F(BatchTest, CommandOpenWhenTheLimitPassedIsNotRunAgain) {
    shell.hangs_on = QUOTED_PUT;
    const auto results = run_adb_batch(session, COMMANDS);
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0].has_value());
    EXPECT_EQ(results[0]->exit_status, 255);
    EXPECT_FALSE(results[1].has_value());  // timed out: no answer
    ASSERT_TRUE(results[2].has_value());
    EXPECT_EQ(results[2]->stdout_text, "1");
    // The hung command ran once; the one after it went on alone (a session of one).
    const std::string all = QUOTED_GRANT + " | " + QUOTED_PUT + " | " + QUOTED_GET;
    EXPECT_EQ(shell.sessions, (std::vector<std::string>{":", all}));
    EXPECT_EQ(shell.alone, (std::vector<std::string>{QUOTED_GET}));
    EXPECT_TRUE(session.pipelining);
}

TEST_F(BatchTest, RestAfterATimedOutCommandGoesOnInANewSession) {
    shell.hangs_on = QUOTED_GRANT;
    const std::vector<std::vector<std::string>> commands = {COMMANDS[0], COMMANDS[1], COMMANDS[2], COMMANDS[1]};
    const auto results = run_adb_batch(session, commands);
    EXPECT_FALSE(results[0].has_value());
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(results[i].has_value()) << i;
    EXPECT_EQ(shell.sessions.back(), QUOTED_PUT + " | " + QUOTED_GET + " | " + QUOTED_PUT);
    EXPECT_TRUE(shell.alone.empty());
}

TEST_F(BatchTest, CommandLineTooLongForAdbIsRefusedWithoutRunningIt) {
    const std::vector<std::string> huge = {"shell", "settings", "put", "secure", "x",
                                           std::string(MAX_UNIT_COMMAND_LINE, 'a')};
    EXPECT_TRUE(unit_command_too_long(huge));
    std::vector<std::string> fits = huge;
    fits.back().resize(MAX_UNIT_COMMAND_LINE - std::string("'settings' 'put' 'secure' 'x' ''").size());
    EXPECT_FALSE(unit_command_too_long(fits));
    EXPECT_FALSE(unit_command_too_long({"install", std::string(MAX_UNIT_COMMAND_LINE + 1, 'a')}));

    const auto results = run_adb_batch(session, {COMMANDS[0], huge, COMMANDS[2]});
    EXPECT_TRUE(results[0].has_value());
    EXPECT_FALSE(results[1].has_value());
    EXPECT_TRUE(results[2].has_value());
    EXPECT_EQ(shell.sessions, (std::vector<std::string>{":", QUOTED_GRANT + " | " + QUOTED_GET}));
    EXPECT_TRUE(shell.alone.empty());

    EXPECT_FALSE(run_adb_command(session, huge).has_value());
    EXPECT_TRUE(shell.alone.empty());  // adb was not run
}

TEST_F(BatchTest, QueueCallsRepliesInOrderWithStepsBetween) {
    CommandQueue queue;
    std::vector<std::string> seen;
    queue_command(queue, COMMANDS[0], [&](const auto& result) { seen.push_back("grant " + std::to_string(result->exit_status)); });
    queue_step(queue, [&] { seen.push_back("step"); });
    queue_command(queue, COMMANDS[2], [&](const auto& result) { seen.push_back("get " + result->stdout_text); });
    run_queue(session, queue);
    EXPECT_EQ(seen, (std::vector<std::string>{"grant 255", "step", "get 1"}));
    EXPECT_TRUE(queue.entries.empty());
}

}  // namespace
}  // namespace installer
