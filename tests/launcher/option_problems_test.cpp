// What is wrong with a command line, as the parser's refusal is read: the kind
// and the options and words it is about.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "launcher/options.h"

namespace {

using launcher::OptionProblemKind;

TEST(OptionProblems, EachRefusalIsReadAsItsKindWithTheOptionsAndWordsAtFault) {
    using enum OptionProblemKind;
    struct Case {
        std::vector<std::string> args;
        OptionProblemKind kind;
        std::string option;
        std::string other = {};
        std::vector<std::string> words = {};
    };
    const Case cases[] = {
        {{"--serail", "A"}, unknown_option, "--serail", "--serial"},
        {{"--deploy", "--bogus"}, unknown_option, "--bogus"},
        {{"--no-pause=1"}, flag_given_a_value, "--no-pause"},
        // The option that ends the line waits for its value, however it is written.
        {{"--deploy", "--serial"}, value_missing, "--serial"},
        {{"--deploy", "--serial="}, value_missing, "--serial"},
        {{"--deploy", "-s"}, value_missing, "--serial"},
        {{"--deploy", "-hs"}, value_missing, "--serial"},
        {{"--undo", "a", "--undo"}, value_missing, "--undo"},
        // ... and only it: a word after an option is its value.
        {{"--undo", "a", "--undo", "b"}, value_repeated, "--undo"},
        {{"--probe", "--capture", "a", "--capture", "b"}, value_repeated, "--capture"},
        {{"--undo", "--plan"}, value_is_an_option, "--undo", "", {"--plan"}},
        {{"--deploy", "-s", "--all-units"}, value_is_an_option, "--serial", "", {"--all-units"}},
        {{"--capture", "answers.json"}, needs, "--capture", "--probe"},
        {{"--deploy", "--verbose"}, needs, "--verbose", "--plan"},
        {{"--deploy", "--status"}, clash, "--deploy", "--status"},
        {{"--deploy", "--serial", "A", "--all-units"}, clash, "--serial", "--all-units"},
        // Stray words in the order of the command line, a blank inside one included.
        {{"--deploy", "X", "two words", "X"}, stray_words, "", "", {"X", "two words", "X"}},
        {{"--deploy", "--", "--status"}, stray_words, "", "", {"--", "--status"}},
        {{"--json"}, no_single_run, "--json"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"install"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& word : c.args) shown += word + " ";
        const auto read = launcher::read_command_line(args);
        const auto* problem = std::get_if<launcher::OptionProblem>(&read);
        ASSERT_NE(problem, nullptr) << shown;
        EXPECT_EQ(problem->kind, c.kind) << shown << launcher::describe(*problem);
        EXPECT_EQ(problem->option, c.option) << shown;
        if (c.kind != no_single_run) {
            EXPECT_EQ(problem->other, c.other) << shown;
        }
        EXPECT_EQ(problem->words, c.words) << shown;
    }
}

TEST(OptionProblems, ACommandLineThatNamesOneRunIsReadIntoItsOptions) {
    const auto read = launcher::read_command_line({"install", "--deploy", "-s", "A", "--serial=B", "--reinstall"});
    const auto* options = std::get_if<launcher::Options>(&read);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->deploy && options->reinstall);
    EXPECT_EQ(options->serials, (std::vector<std::string>{"A", "B"}));
}

TEST(OptionProblems, HelpIsTheHelpText) {
    const auto read = launcher::read_command_line({"install", "--deploy", "--help"});
    const auto* help = std::get_if<launcher::HelpAsked>(&read);
    ASSERT_NE(help, nullptr);
    EXPECT_NE(help->text.find("Несовместим с"), std::string::npos) << help->text;
}

// The help's option column holds the option's own names and value; what it
// needs or excludes follows under its description, the names after a space.
TEST(OptionProblems, HelpNamesWhatAnOptionNeedsOrExcludesUnderItsDescription) {
    const auto read = launcher::read_command_line({"install", "--help"});
    const auto* help = std::get_if<launcher::HelpAsked>(&read);
    ASSERT_NE(help, nullptr);
    const std::string& text = help->text;
    struct HelpRelationCase {
        std::string option_line;
        std::string relation;
    };
    for (const auto& c : std::vector<HelpRelationCase>{{"  --deploy ", "Несовместим с: --"},
                                                       {"  --capture ФАЙЛ ", "Нужен с: --probe"}}) {
        const std::size_t start = text.find("\n" + c.option_line);
        ASSERT_NE(start, std::string::npos) << c.option_line << "\n" << text;
        const std::size_t end = text.find('\n', start + 1);
        EXPECT_EQ(text.substr(start, end - start).find(c.relation.substr(0, c.relation.find(':'))), std::string::npos) << text;
        const std::size_t next_option = text.find("\n  -", end);
        const std::string below = text.substr(end, next_option - end);
        EXPECT_NE(below.find(c.relation), std::string::npos) << c.option_line << "\n" << text;
    }
}

}  // namespace
