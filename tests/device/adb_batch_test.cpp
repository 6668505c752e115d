// Independent commands in one framed shell session, through a stand-in runner
// that plays the unit's shell: every command comes back with its own answer
// whether its session ran whole, broke off or could not be framed at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    std::size_t whole_frames = 100;
    bool frames_work = true;
    std::vector<std::string> sessions;  // each session's command lines, joined by " | "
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
        for (std::size_t i = 0; i < lines.size() && i < whole_frames; ++i) {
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
