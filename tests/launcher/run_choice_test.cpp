// Every combination of options names exactly one run, or is a usage error:
// the table of what the entry does with each.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "launcher/run_choice.h"

namespace {

using launcher::Options;
using launcher::RunKind;

// The options of a command line, as the parser fills them (values follow their option).
Options options_of(const std::vector<std::string>& words) {
    Options options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const auto value = [&] { return i + 1 < words.size() ? words[++i] : std::string(); };
        if (word == "--deploy") options.deploy = true;
        if (word == "--sideload") options.sideload = true;
        if (word == "--provision") options.provision = true;
        if (word == "--status") options.status = true;
        if (word == "--probe") options.probe = true;
        if (word == "--watch") options.watch = true;
        if (word == "--plan") options.plan = true;
        if (word == "--json") options.json = true;
        if (word == "--reinstall") options.reinstall = true;
        if (word == "--all-units") options.all_units = true;
        if (word == "--self-check") options.self_check = true;
        if (word == "--extract-driver") options.extract_driver = true;
        if (word == "--version") options.version = true;
        if (word == "--yes") options.yes = true;
        if (word == "--undo") options.undo = value();
        if (word == "--capture") options.capture = value();
        if (word == "-s") options.serials.push_back(value());
        if (word == "--reboot-check") options.reboot_check = true;
        if (word == "--verbose") options.verbose = true;
    }
    return options;
}

struct Case {
    std::vector<std::string> words;
    // The run, or none for a usage error naming `option`.
    std::optional<RunKind> kind;
    bool several = false;
    bool plan = false;
    bool watch = false;
    std::string option = {};
    bool every_value = false;
};

TEST(RunChoice, EachCombinationNamesOneRunOrIsAUsageError) {
    using enum RunKind;
    const Case cases[] = {
        // No action: the menu, with one unit named or not.
        {{}, menu},
        {{"-s", "A"}, menu},
        {{"--yes"}, menu},
        // The kit's own checks; the driver wins over the other two.
        {{"--self-check"}, self_check},
        {{"--version"}, version},
        {{"--extract-driver", "--self-check"}, extract_driver},
        {{"--version", "--self-check"}, version},
        {{"--self-check", "--deploy"}, std::nullopt, false, false, false, "--self-check"},
        {{"--extract-driver", "--probe"}, std::nullopt, false, false, false, "--extract-driver"},
        {{"--self-check", "--json"}, std::nullopt, false, false, false, "--json"},
        // One action, on one unit or several.
        {{"--deploy"}, deploy},
        {{"--sideload", "-s", "A"}, sideload},
        {{"--provision", "--all-units"}, provision, true},
        {{"--status", "-s", "A", "-s", "B", "--json"}, status, true},
        {{"--probe", "--capture", "answers.json", "--all-units"}, probe, true},
        {{"--deploy", "--reinstall", "-s", "A", "-s", "B"}, deploy, true},
        {{"--undo", "r.json"}, undo},
        {{"--undo", "r.json", "-s", "A"}, undo},
        {{"--undo", "r.json", "--json"}, undo},
        // Plans and the station.
        {{"--deploy", "--plan"}, deploy, false, true},
        {{"--provision", "--plan", "--all-units"}, provision, true, true},
        {{"--undo", "r.json", "--plan"}, undo, false, true},
        {{"--status", "--watch"}, status, false, false, true},
        {{"--sideload", "--watch", "--reinstall"}, sideload, false, false, true},
        // Two actions.
        {{"--deploy", "--status"}, std::nullopt, false, false, false, "--deploy"},
        {{"--probe", "--undo", "r.json"}, std::nullopt, false, false, false, "--probe"},
        {{"--sideload", "--provision"}, std::nullopt, false, false, false, "--sideload"},
        // An undo puts values back on one unit: the report's, or the one named.
        {{"--undo", "r.json", "-s", "A", "-s", "B"}, std::nullopt, false, false, false, "--serial"},
        {{"--undo", "r.json", "--all-units"}, std::nullopt, false, false, false, "--all-units"},
        // Options that shape an action, without one.
        {{"-s", "A", "-s", "B"}, std::nullopt, false, false, false, "--all-units / --serial"},
        {{"--all-units"}, std::nullopt, false, false, false, "--all-units / --serial"},
        {{"--json"}, std::nullopt, false, false, false, "--json"},
        {{"--plan"}, std::nullopt, false, false, false, "--plan"},
        {{"--watch"}, std::nullopt, false, false, false, "--watch"},
        {{"--reinstall"}, std::nullopt, false, false, false, "--reinstall"},
        {{"--capture", "answers.json"}, std::nullopt, false, false, false, "--capture"},
        // ... or with an action they do not go with.
        {{"--status", "--plan"}, std::nullopt, false, false, false, "--plan"},
        {{"--probe", "--plan"}, std::nullopt, false, false, false, "--plan"},
        {{"--status", "--reinstall"}, std::nullopt, false, false, false, "--reinstall"},
        {{"--deploy", "--capture", "answers.json"}, std::nullopt, false, false, false, "--capture"},
        {{"--probe", "--watch"}, std::nullopt, false, false, false, "--watch"},
        {{"--status", "--watch", "--json"}, std::nullopt, false, false, false, "--watch"},
        {{"--deploy", "--watch", "-s", "A"}, std::nullopt, false, false, false, "--watch"},
        {{"--deploy", "--watch", "--plan"}, std::nullopt, false, false, false, "--plan"},
        // A plan shows every value when asked; without a plan there is none to show.
        {{"--provision", "--plan", "--verbose"}, provision, false, true, false, {}, true},
        {{"--deploy", "--plan", "--verbose", "--all-units"}, deploy, true, true, false, {}, true},
        {{"--deploy", "--verbose"}, std::nullopt, false, false, false, "--verbose"},
        {{"--verbose"}, std::nullopt, false, false, false, "--verbose"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.words) shown += word + " ";
        const auto choice = launcher::choose_run(options_of(c.words));
        if (!c.kind) {
            const auto* error = std::get_if<launcher::UsageError>(&choice);
            ASSERT_NE(error, nullptr) << shown;
            EXPECT_EQ(error->option, c.option) << shown;
            EXPECT_FALSE(error->problem.empty()) << shown;
            continue;
        }
        const auto* run = std::get_if<launcher::RunChoice>(&choice);
        ASSERT_NE(run, nullptr) << shown << std::get<launcher::UsageError>(choice).problem;
        EXPECT_EQ(run->kind, *c.kind) << shown;
        EXPECT_EQ(run->several_units, c.several) << shown;
        EXPECT_EQ(run->plan, c.plan) << shown;
        EXPECT_EQ(run->watch, c.watch) << shown;
        EXPECT_EQ(run->every_value, c.every_value) << shown;
    }
}

// The check after a restart follows a deployment or a provisioning pass, on
// one unit, several or at the station; with any other run it is a usage error.
TEST(RunChoice, RebootCheckGoesOnlyWithADeploymentOrAProvisioningPass) {
    struct RebootCase {
        std::vector<std::string> words;
        std::optional<std::string> refused_option;  // none: accepted, with the check
    };
    const RebootCase cases[] = {
        {{"--deploy", "--reboot-check"}, std::nullopt},
        {{"--provision", "--reboot-check"}, std::nullopt},
        {{"--deploy", "--reboot-check", "--all-units"}, std::nullopt},
        {{"--provision", "--reboot-check", "--watch"}, std::nullopt},
        {{"--deploy", "--reboot-check", "--json", "-s", "A"}, std::nullopt},
        {{"--reboot-check"}, "--reboot-check"},
        {{"--sideload", "--reboot-check"}, "--reboot-check"},
        {{"--status", "--reboot-check"}, "--reboot-check"},
        {{"--probe", "--reboot-check"}, "--reboot-check"},
        {{"--undo", "r.json", "--reboot-check"}, "--reboot-check"},
        {{"--deploy", "--plan", "--reboot-check"}, "--reboot-check"},
        {{"--self-check", "--reboot-check"}, "--reboot-check"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.words) shown += word + " ";
        const auto choice = launcher::choose_run(options_of(c.words));
        if (c.refused_option) {
            const auto* error = std::get_if<launcher::UsageError>(&choice);
            ASSERT_NE(error, nullptr) << shown;
            EXPECT_EQ(error->option, *c.refused_option) << shown;
            continue;
        }
        const auto* run = std::get_if<launcher::RunChoice>(&choice);
        ASSERT_NE(run, nullptr) << shown << std::get<launcher::UsageError>(choice).problem;
        EXPECT_TRUE(run->reboot_check) << shown;
    }
    // Without the option no run restarts the unit.
    const auto plain = launcher::choose_run(options_of({"--deploy"}));
    EXPECT_FALSE(std::get<launcher::RunChoice>(plain).reboot_check);
}

}  // namespace
