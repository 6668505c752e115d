#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "installer/common.h"
#include "installer/provisioning/settings_lists.h"

namespace installer {
namespace {

TEST(ComponentSet, ReadAnswers) {
    using Set = std::set<std::string>;
    struct Case {
        std::optional<CommandResult> read;
        std::optional<Set> expected;
    };
    const Case cases[] = {
        {CommandResult{0, "null\n", ""}, Set{}},
        {CommandResult{0, "  \n", ""}, Set{}},
        {CommandResult{0, "b.x/b.x.L:a.y/.M\n", ""}, Set{"a.y/.M", "b.x/b.x.L"}},
        // Parts are taken as the unit holds them.
        {CommandResult{0, "a/a.B::a/a.B\r\n", ""}, Set{"", "a/a.B"}},
        // A failed read is no list at all: writing one built from it would
        // switch off every other app's components.
        {CommandResult{255, "", "cmd: Failure calling service settings: Broken pipe (32)"}, std::nullopt},
        {CommandResult{1, "", "error: device offline"}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_component_set(c.read), c.expected) << (c.read ? c.read->stdout_text : "no result");
    }
}

}  // namespace
}  // namespace installer
