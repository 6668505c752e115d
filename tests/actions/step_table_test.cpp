// The steps' table: every step's report name leads back to the step, no two
// steps share a name or a title, and a step named by its report name is
// announced, failed and shown on the board as the step itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "installer/action_steps.h"

namespace {

using installer::Step;
using installer::StepKind;

const std::vector<Step> EVERY_STEP = {
    StepKind::unit,     StepKind::suite_install, StepKind::provisioning, StepKind::overlay_access,
    StepKind::wifi,     StepKind::launcher,      StepKind::start,        StepKind::status,
    StepKind::probe,    StepKind::undo,          StepKind::undo_plan,    Step::install("sub/maps.apk"),
};

TEST(StepTable, EveryStepsNameLeadsBackToItAndNoTwoStepsShareANameOrATitle) {
    std::set<std::string> names;
    std::set<std::string> titles;
    for (const Step& step : EVERY_STEP) {
        const std::string name = installer::step_name(step);
        SCOPED_TRACE(name);
        EXPECT_EQ(installer::step_named(name), step);
        EXPECT_EQ(installer::step_title(name), installer::step_title(step));
        EXPECT_TRUE(names.insert(name).second);
        EXPECT_TRUE(titles.insert(installer::step_title(step)).second);
        EXPECT_FALSE(installer::step_subject(step).empty());
        EXPECT_FALSE(installer::step_board_words(step).empty());
    }
}

TEST(StepTable, TheSideLoadsInstallCarriesItsFileInEveryName) {
    struct Case {
        std::string file;
        std::string name;
        std::string title;
        std::string subject;
        std::string board;
    };
    const std::vector<Case> cases = {
        {"maps.apk", "install maps.apk", "Установка maps.apk", "шаг «Установка maps.apk» не удался",
         "установка maps.apk"},
        {"sub/a b.apk", "install sub/a b.apk", "Установка sub/a b.apk", "шаг «Установка sub/a b.apk» не удался",
         "установка sub/a b.apk"},
    };
    for (const auto& c : cases) {
        const Step step = Step::install(c.file);
        EXPECT_EQ(installer::step_name(step), c.name);
        EXPECT_EQ(installer::step_title(step), c.title);
        EXPECT_EQ(installer::step_subject(step), c.subject);
        EXPECT_EQ(installer::step_board_words(step), c.board);
        EXPECT_EQ(installer::step_named(c.name), step);
    }
}

TEST(StepTable, ANameNoStepHasIsItsOwnTitle) {
    for (const std::string name : {"", "deploy", "Unit", "install"}) {
        EXPECT_FALSE(installer::step_named(name).has_value()) << name;
        EXPECT_EQ(installer::step_title(name), name);
    }
}

}  // namespace
