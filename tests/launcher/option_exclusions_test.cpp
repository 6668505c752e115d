// The options that cannot be given together: every such pair is a usage error
// naming both, every other pair is no clash.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "launcher/options.h"
#include "tests/launcher/launcher_fixture.h"

namespace launcher_test {
namespace {

// Every option of the program, as a command line gives it.
const std::vector<std::vector<std::string>> EVERY_OPTION = {
    {"--version"}, {"--no-pause"}, {"--self-check"}, {"--extract-driver"}, {"--deploy"}, {"--sideload"},
    {"--provision"}, {"--status"}, {"--probe"}, {"--capture", "answers.json"}, {"--json"}, {"--serial", "A"},
    {"--all-units"}, {"--undo", "report.json"}, {"--plan"}, {"--watch"}, {"--reinstall"}, {"--yes"},
};

using Pair = std::pair<std::string, std::string>;

// The pairs that exclude each other, each written once.
const std::vector<Pair> EXCLUSIVE = {
    // One action per run.
    {"--deploy", "--sideload"}, {"--deploy", "--provision"}, {"--deploy", "--status"}, {"--deploy", "--probe"},
    {"--deploy", "--undo"}, {"--sideload", "--provision"}, {"--sideload", "--status"}, {"--sideload", "--probe"},
    {"--sideload", "--undo"}, {"--provision", "--status"}, {"--provision", "--probe"}, {"--provision", "--undo"},
    {"--status", "--probe"}, {"--status", "--undo"}, {"--probe", "--undo"},
    // Units named or all of them; an undo works on one.
    {"--serial", "--all-units"}, {"--all-units", "--undo"},
    // No plan of what changes nothing, nor of a station.
    {"--status", "--plan"}, {"--probe", "--plan"}, {"--plan", "--watch"},
    // The station takes every unit and a workflow or the status.
    {"--serial", "--watch"}, {"--all-units", "--watch"}, {"--probe", "--watch"}, {"--undo", "--watch"},
};

bool exclusive(const std::string& a, const std::string& b) {
    return std::find(EXCLUSIVE.begin(), EXCLUSIVE.end(), Pair{a, b}) != EXCLUSIVE.end() ||
           std::find(EXCLUSIVE.begin(), EXCLUSIVE.end(), Pair{b, a}) != EXCLUSIVE.end();
}

std::vector<std::string> command_line(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    std::vector<std::string> args{"install"};
    args.insert(args.end(), first.begin(), first.end());
    args.insert(args.end(), second.begin(), second.end());
    return args;
}

TEST(OptionExclusions, EachExclusivePairIsAClashNamingBothAndNoOtherPairIs) {
    std::size_t clashes = 0;
    for (std::size_t i = 0; i < EVERY_OPTION.size(); ++i) {
        for (std::size_t j = 0; j < EVERY_OPTION.size(); ++j) {
            if (i == j) continue;
            const std::string& a = EVERY_OPTION[i].front();
            const std::string& b = EVERY_OPTION[j].front();
            const auto read = launcher::read_command_line(command_line(EVERY_OPTION[i], EVERY_OPTION[j]));
            const auto* problem = std::get_if<launcher::OptionProblem>(&read);
            const bool clash = problem != nullptr && problem->kind == launcher::OptionProblemKind::clash;
            if (!exclusive(a, b)) {
                EXPECT_FALSE(clash) << a << " " << b << ": " << launcher::describe(*problem);
                continue;
            }
            ++clashes;
            ASSERT_TRUE(clash) << a << " " << b << " are not refused together";
            EXPECT_EQ((std::set<std::string>{problem->option, problem->other}), (std::set<std::string>{a, b}));
            EXPECT_EQ(launcher::describe(*problem),
                      "параметры " + problem->option + " и " + problem->other + " нельзя указать вместе");
        }
    }
    EXPECT_EQ(clashes, 2 * EXCLUSIVE.size());
}

using OptionExclusionsProgramTest = LauncherTest;

TEST_F(OptionExclusionsProgramTest, EachExclusivePairEndsWithStatusTwoNamingBoth) {
    const auto words_of = [](const std::string& option) {
        return *std::find_if(EVERY_OPTION.begin(), EVERY_OPTION.end(),
                             [&](const auto& words) { return words.front() == option; });
    };
    for (const auto& [a, b] : EXCLUSIVE) {
        std::vector<std::string> args = words_of(a);
        const auto second = words_of(b);
        args.insert(args.end(), second.begin(), second.end());
        const auto outcome = run_program(args);
        EXPECT_EQ(outcome.exit_status, 2) << a << " " << b;
        EXPECT_EQ(outcome.out, "") << a << " " << b;
        const std::string line = outcome.err.substr(0, outcome.err.find('\n'));
        EXPECT_TRUE(line.starts_with("Ошибка параметров: параметры ")) << line;
        EXPECT_NE(line.find(" " + a + " "), std::string::npos) << line;
        EXPECT_NE(line.find(" " + b + " "), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace launcher_test
