#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/provisioning/settings_lists.h"

namespace installer {
namespace {

// `settings get secure K` prints the value, or "null" when it is unset
// (packages/SettingsProvider/.../SettingsService.java, getForUser).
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

TEST(ComponentSet, AddsOnlyWhatNoEntryNamesAlready) {
    using Set = std::set<std::string>;
    using List = std::vector<std::string>;
    struct Case {
        const char* what;
        Set entries;
        List added;
        Set expected;
        bool changed;
    };
    const Case cases[] = {
        {"short entry names the full class", {"p.a/.Svc"}, {"p.a/p.a.Svc"}, {"p.a/.Svc"}, false},
        {"full entry names the short class", {"p.a/p.a.Svc"}, {"p.a/.Svc"}, {"p.a/p.a.Svc"}, false},
        {"other apps' entries stay as written", {"q.b/.X", "r.c/r.c.Y", "odd"}, {"p.a/p.a.Svc"},
         {"q.b/.X", "r.c/r.c.Y", "odd", "p.a/p.a.Svc"}, true},
        {"same class name in another package is another component", {"q.b/.Svc"}, {"p.a/.Svc"},
         {"q.b/.Svc", "p.a/.Svc"}, true},
        {"duplicates among the added are added once", {}, {"p.a/.Svc", "p.a/p.a.Svc", ""}, {"p.a/.Svc"}, true},
    };
    for (const auto& c : cases) {
        Set entries = c.entries;
        EXPECT_EQ(add_components(entries, c.added), c.changed) << c.what;
        EXPECT_EQ(entries, c.expected) << c.what;
    }
    EXPECT_TRUE(holds_component({"p.a/.Svc"}, "p.a/p.a.Svc"));
    EXPECT_FALSE(holds_component({"p.a/.Svc"}, "p.a/p.a.Other"));
}

// What decides that nothing is written: every wanted service listed and the switch at 1.
TEST(ComponentSet, AccessibilityOnOnlyWhenEveryServiceIsListedAndTheSwitchIsAtOne) {
    using List = std::vector<std::string>;
    struct Case {
        const char* what;
        List entries;
        List wanted;
        const char* switch_value;
        bool on;
    };
    const Case cases[] = {
        {"listed and on", {"q.b/.X", "p.a/p.a.Svc"}, {"p.a/p.a.Svc"}, "1\n", true},
        {"listed in the short form", {"p.a/.Svc"}, {"p.a/p.a.Svc"}, "1", true},
        {"listed but off", {"p.a/p.a.Svc"}, {"p.a/p.a.Svc"}, "0\n", false},
        {"listed, switch unset", {"p.a/p.a.Svc"}, {"p.a/p.a.Svc"}, "null\n", false},
        {"on for another app's service", {"q.b/.X"}, {"p.a/p.a.Svc"}, "1\n", false},
        {"one of two services listed", {"p.a/p.a.Svc"}, {"p.a/p.a.Svc", "p.a/p.a.Other"}, "1\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(accessibility_on(c.entries, c.wanted, c.switch_value), c.on) << c.what;
}

}  // namespace
}  // namespace installer
