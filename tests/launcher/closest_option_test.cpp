// The suggestion for a misspelt option: the closest known name by edit
// distance, none when nothing is close.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/closest_option.h"
#include "tests/support/case_name.h"

namespace {

using pellaro_test::PrintTo;

struct DistanceCase {
    std::string name;
    std::string a;
    std::string b;
    std::size_t distance;
};

TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwaps) {
    const DistanceCase cases[] = {
        {"same word", "serial", "serial", 0},
        {"two neighbours swapped", "serail", "serial", 1},
        {"a letter left out", "staus", "status", 1},
        {"a letter doubled", "deployy", "deploy", 1},
        {"a letter replaced", "probs", "probe", 1},
        {"swap and replacement", "jnso", "json", 2},
        {"empty against a word", "", "plan", 4},
        {"no letter in common", "abc", "xyz", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher::edit_distance(c.a, c.b), c.distance);
        EXPECT_EQ(launcher::edit_distance(c.b, c.a), c.distance);
    }
}

struct SuggestionCase {
    std::string name;
    std::string unknown;
    std::optional<std::string> suggestion;
};

TEST(ClosestOption, NamesTheKnownOptionAMisspeltOneMeant) {
    // Some of the program's own names (the parser gives them all, in its order; a
    // tie goes to the first).
    const std::vector<std::string> known = {"--help", "-h", "--version", "--no-pause", "--self-check", "--deploy",
                                            "--status", "--probe", "--json", "--serial", "-s", "--all-units",
                                            "--undo", "--plan", "--watch"};
    const SuggestionCase cases[] = {
        {"two letters swapped", "--serail", "--serial"},
        {"a letter left out", "--stauts", "--status"},
        {"a long name with one dash", "-serial", "--serial"},
        {"three dashes", "---deploy", "--deploy"},
        {"a hyphen left out", "--allunits", "--all-units"},
        {"case", "--Deploy", "--deploy"},
        {"one letter off", "--plen", "--plan"},
        {"nothing alike", "--bogus", std::nullopt},
        {"a short unknown letter", "-x", std::nullopt},
        {"more edits than a third of the word", "--stat", std::nullopt},
        {"dashes only", "---", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher::closest_option(c.unknown, known), c.suggestion);
    }
}

}  // namespace
