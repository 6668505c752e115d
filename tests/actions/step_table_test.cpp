// The steps' table: every step's report name leads back to the step, no two
// steps share a name or a title, and a step named by its report name is
// announced, failed and shown on the board as the step itself.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/action.h"
#include "installer/action_steps.h"
#include "installer/common.h"

namespace {

using installer::Step;
using installer::StepKind;

// The side-load's install is built from a file, so it comes from Step::install and not from a bare
// StepKind. The loop below sees only what is listed here: a step kind added to the program is not
// checked for a unique name and title until it is added to this list too.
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
        // The checks below print no step of their own, so the trace tells which step a failure
        // belongs to.
        SCOPED_TRACE(name);
        // step_named gives an optional: an empty one compares unequal to the step, so an unknown
        // name fails here without being dereferenced.
        EXPECT_EQ(installer::step_named(name), step);
        // The title can be asked by report name or by step, and both ways must agree.
        EXPECT_EQ(installer::step_title(name), installer::step_title(step));
        // insert reports false in second when the value is already in the set, so the later of two
        // steps sharing a name is the one that fails.
        EXPECT_TRUE(names.insert(name).second);
        EXPECT_TRUE(titles.insert(installer::step_title(step)).second);
        // The subject and the board words need only be present; unlike names and titles they are
        // not compared between steps.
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
    // The second row has a folder and a space in its path: "install sub/a b.apk" must lead back to
    // the file "sub/a b.apk", so a name cannot be cut at its last space or reduced to the bare
    // file name.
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
        // The way back: the step is rebuilt from its report name alone, file included.
        EXPECT_EQ(installer::step_named(c.name), step);
    }
}

TEST(StepTable, ANameNoStepHasIsItsOwnTitle) {
    // "install" is the side-load's name without its file, which is not enough to make a step.
    for (const std::string name : {"", "deploy", "Unit", "install"}) {
        EXPECT_FALSE(installer::step_named(name).has_value()) << name;
        // The lookup by name falls back to the text it was given, so an empty name gives an empty
        // title.
        EXPECT_EQ(installer::step_title(name), name);
    }
}

// What to do after a failed step: by what failed and where the technician is.
TEST(StepRemedy, WhatFailedAndWhereTheTechnicianIsChooseTheAdvice) {
    using installer::FailureKind;
    using installer::Place;
    // No kit adb is given: the advice names a bare "adb".
    struct Case {
        Step step;
        // Empty when the step failed with no known kind of failure; the advice then rests on the
        // step and the place.
        std::optional<FailureKind> failure;
        Place place;
        // An empty remedy means that no advice is expected.
        std::string remedy;
    };
    // Expected for the suite's install in four rows: a failed install, a timeout, a failed removal
    // and no known kind.
    const std::string kept_data = "причина — в строке выше и в журнале; устраните её и повторите (данные приложений сохраняются)";
    const std::string kit = "положите APK в комплект (проверенные пути — выше) и повторите";
    // A conflict is settled by deleting the app with its data. At the menu the technician agrees
    // by answering a question; a run by options has to be repeated with --reinstall, hence the two
    // texts.
    const std::string in_menu_delete = "повторите и ответьте y на вопрос об удалении — данные приложения будут удалены";
    const std::string reinstall = "удалить приложение с данными и поставить APK — повторите с --reinstall";
    // The general advice, expected here for Wi-Fi, start and undo, the same in both places.
    const std::string again = "повторите действие; подробности в журнале";
    // Neither the step nor the failure decides alone: timed_out gives kept_data for the suite's
    // install but the --provision advice for provisioning, and a damaged APK gives no advice for
    // either kind of install.
    const std::vector<Case> cases = {
        {StepKind::unit, std::nullopt, Place::menu, "проверьте подключение (пункт 0 меню) и повторите"},
        {StepKind::unit, FailureKind::unit_absent, Place::options, "проверьте подключение (adb devices) и повторите"},
        {StepKind::suite_install, FailureKind::apk_missing, Place::menu, kit},
        {StepKind::suite_install, FailureKind::apk_missing, Place::options, kit},
        {Step::install("a.apk"), FailureKind::apk_missing, Place::options, kit},
        // The damaged APK's own line says what to do with it, an unusable unit's its state and what to do.
        {StepKind::suite_install, FailureKind::apk_damaged, Place::options, ""},
        {Step::install("a.apk"), FailureKind::apk_damaged, Place::menu, ""},
        {StepKind::unit, FailureKind::unit_unusable, Place::options, ""},
        {StepKind::overlay_access, FailureKind::overlay_service_missing, Place::options,
         "поставьте версию комплекта: --deploy --reinstall (данные приложения будут удалены)"},
        {StepKind::overlay_access, FailureKind::overlay_not_kept, Place::menu,
         "ГУ само выключает специальные возможности: включите службу на ГУ вручную (Настройки → Специальные "
         "возможности → Corvane → Вкл.) и проверьте --status"},
        {StepKind::suite_install, FailureKind::install_conflict, Place::menu, in_menu_delete},
        {StepKind::suite_install, FailureKind::install_conflict, Place::options, reinstall},
        {Step::install("a.apk"), FailureKind::install_conflict, Place::menu, in_menu_delete},
        {Step::install("a.apk"), FailureKind::install_conflict, Place::options, reinstall},
        {StepKind::suite_install, FailureKind::install_failed, Place::options, kept_data},
        {StepKind::suite_install, FailureKind::timed_out, Place::menu, kept_data},
        {StepKind::suite_install, FailureKind::removal_failed, Place::options, kept_data},
        {StepKind::suite_install, std::nullopt, Place::options, kept_data},
        {StepKind::provisioning, std::nullopt, Place::menu, "повторите пункт 3 меню; отказы ГУ перечислены в отчёте"},
        {StepKind::provisioning, FailureKind::timed_out, Place::options,
         "повторите --provision; отказы ГУ перечислены в отчёте"},
        {StepKind::overlay_access, std::nullopt, Place::menu,
         "включите службу оверлея Corvane в специальных возможностях и повторите"},
        {StepKind::probe, FailureKind::unit_not_ready, Place::options,
         "устраните строки ❌ таблицы проверки (что делать — под каждой) и проверьте снова"},
        {StepKind::wifi, FailureKind::wifi_not_enabled, Place::menu, again},
        {StepKind::start, FailureKind::app_not_started, Place::options, again},
        {StepKind::undo, std::nullopt, Place::options, again},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer::step_remedy(c.step, c.failure, c.place), c.remedy)
            << installer::step_name(c.step) << " " << (c.place == Place::menu ? "menu" : "options");
    }
}

// A failure's one line: its line, and the detail it introduces with ":".
TEST(StepFailureLine, ALineEndingInAColonTakesTheNextLineOfItsDetail) {
    using installer::FailureKind;
    struct Case {
        installer::StepFailure failure;
        std::string line;
    };
    // Only a colon at the end of the line pulls in detail: "Push failed: a.apk" has one inside, so
    // its detail is left out. In the third row the blank line is skipped and the indent trimmed;
    // "Exception occurred:" itself ends in a colon, so "java.lang.Oops" follows, and "last" is not
    // reached. With empty detail the line keeps its colon.
    const std::vector<Case> cases = {
        {{FailureKind::push_failed, "Push failed: a.apk", "adb: error: no space"}, "Push failed: a.apk"},
        {{FailureKind::install_failed, "Install failed: a.apk:", "Failure [X]\nmore"}, "Install failed: a.apk: Failure [X]"},
        {{FailureKind::install_failed, "Install failed: a.apk:", "\n  Exception occurred:\n  java.lang.Oops\nlast"},
         "Install failed: a.apk: Exception occurred: java.lang.Oops"},
        {{FailureKind::install_failed, "Install failed: a.apk:", ""}, "Install failed: a.apk:"},
        {{FailureKind::wifi_not_enabled, "   ✗ Wi-Fi не удалось включить."}, "✗ Wi-Fi не удалось включить."},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::failure_line(c.failure), c.line) << c.failure.what;
}

}  // namespace

// What the technician repeats names what was run: the menu's entry, or the
// option (a plan with its --plan).
TEST(RerunWords, NameTheMenuEntryOrTheOptionThatWasRun) {
    struct Case {
        std::string action;
        std::string menu_entry;
        // This flag picks the form of the words, not the entry: "sideload" with entry "2" but
        // false here gives "--sideload", and true with no entry gives "пункт меню" without a
        // number.
        bool in_menu;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"deploy", "1", true, "пункт 1 меню"},
        {"provision", "3", true, "пункт 3 меню"},
        {"deploy", "", true, "пункт меню"},
        {"deploy", "", false, "--deploy"},
        {"provision", "", false, "--provision"},
        {"sideload", "2", false, "--sideload"},
        {"deploy-plan", "", false, "--deploy --plan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer::rerun_words(c.action, c.menu_entry, c.in_menu), c.words)
            << c.action << " " << c.menu_entry << " " << c.in_menu;
    }
}

// An ending under a begun step notes it as failed and cut, advising the run
// again; between steps nothing is noted, and a step noted ends the one begun.
TEST(CutStep, TheStepUnderWayIsNotedAsCutWithTheRunToRepeat) {
    // One record serves the whole test, so its steps add up: none, then one, then two.
    installer::ActionRecord record;
    record.action = "deploy";
    installer::note_cut_step(record, "ГУ отключилось");
    EXPECT_TRUE(record.steps.empty());

    installer::begin_step(record, StepKind::unit);
    // Noting the outcome ends the begun step, so the cut that follows finds nothing under way and
    // the count stays at one.
    installer::note_step(record, StepKind::unit, true);
    installer::note_cut_step(record, "ГУ отключилось");
    ASSERT_EQ(record.steps.size(), 1u);

    installer::begin_step(record, StepKind::provisioning);
    installer::note_cut_step(record, "ГУ отключилось");
    ASSERT_EQ(record.steps.size(), 2u);
    // Refers into the record's steps, which grow again below, so it is read before the next step
    // is noted.
    const installer::StepOutcome& cut = record.steps.back();
    EXPECT_EQ(cut.step, "provisioning");
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.cut);
    // The reason passed in stands between the fixed opening and the rerun words; the record is not
    // marked as run from the menu yet, so the action "deploy" gives "--deploy".
    EXPECT_EQ(cut.error, "шаг прерван: ГУ отключилось — повторите --deploy");
    // A cut also ends the step, so a second cut would have nothing to note.
    EXPECT_FALSE(record.current_step.has_value());

    // The same record now counts as run from the menu: the action is still "deploy", yet the
    // advice changes to "пункт 1 меню".
    record.in_menu = true;
    record.menu_entry = "1";
    installer::begin_step(record, StepKind::wifi);
    installer::note_cut_step(record, "работа прервана (interrupt)");
    EXPECT_EQ(record.steps.back().error, "шаг прерван: работа прервана (interrupt) — повторите пункт 1 меню");
}
