// Starting the suite on units with different apps installed.
#include <gtest/gtest.h>

#include "installer/common.h"
#include "installer/text.h"
#include "installer/workflows/post_install.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::calls_starting;
using unit_run::run_on_unit;
using unit_run::start_unit;

const std::string MAIN = "com.corvane.client/com.corvane.hu.ui.MainActivity";
const std::string LINK = "com.corvane.link/com.corvane.link.MainActivity";

struct Case {
    const char* what;
    nlohmann::json packages;
    std::vector<std::string> lines;  // after the heading
    std::vector<std::string> commands;  // am and monkey calls, in order
    bool started;
    nlohmann::json traits = nlohmann::json::object();
};

// The main app's refusal names its process id: only the head of the line is compared.
const std::string DENIED = "   ⚠️ основное приложение com.corvane.client не запустилось (java.lang.SecurityException: "
                           "Permission Denial: starting ";
const std::string OPEN_BY_HAND = "откройте Corvane на ГУ вручную; если не откроется, пришлите журнал";

TEST(StartCorvane, CandidatesInOrderThenMonkey) {
    const std::string failed = " — не запустилось, пробую следующее";
    const std::string MONKEY_MAIN = "   ↪ fallback через monkey для com.corvane.client";
    const std::string MONKEY_MAIN_CALL = "monkey -p com.corvane.client -c android.intent.category.LAUNCHER 1";
    const Case cases[] = {
        {"only the link app",
         {{installer::CORVANE_LINK_PKG, installed_app(1, {"com.corvane.link.MainActivity"})}},
         {"   ✓ Corvane запущен: " + LINK},
         {"am start -n " + LINK},
         true},
        // am answers a missing activity with an error text and status 0.
        {"main activity refused, link started",
         {{installer::CORVANE_MAIN_PKG, installed_app(1)},
          {installer::CORVANE_LINK_PKG, installed_app(1, {"com.corvane.link.MainActivity"})}},
         {"   ✗ " + MAIN + failed, MONKEY_MAIN, "   ✓ Corvane запущен: " + LINK, "   ⚠️ основное приложение com.corvane.client "
                                                                       "не запустилось (Error: Activity class {com.corvane.client/"
                                                                       "com.corvane.hu.ui.MainActivity} does not "
                                                                       "exist.), запущено "
                                                                       "com.corvane.link — " + OPEN_BY_HAND},
         {"am start -n " + MAIN, MONKEY_MAIN_CALL, "am start -n " + LINK},
         true},
        // The activity is not exported: a permission denial in the text,
        // status 0. The unit denies the monkey's start as well: the link app is
        // what is left.
        {"main activity denied, link started",
         {{installer::CORVANE_MAIN_PKG, installed_app(1, {"com.corvane.hu.ui.MainActivity"})},
          {installer::CORVANE_LINK_PKG, installed_app(1, {"com.corvane.link.MainActivity"})}},
         {"   ✗ " + MAIN + failed, MONKEY_MAIN, "   ✓ Corvane запущен: " + LINK, DENIED},
         {"am start -n " + MAIN, MONKEY_MAIN_CALL, "am start -n " + LINK},
         true,
         {{"am_start_denied", {installer::CORVANE_MAIN_PKG}}}},
        // A build whose launcher activity has another name: am start -n misses
        // it, monkey finds it, and the main app runs without the link app.
        {"main activity renamed, main started by monkey",
         {{installer::CORVANE_MAIN_PKG, installed_app(1, {"com.corvane.hu.ui.HomeActivity"})},
          {installer::CORVANE_LINK_PKG, installed_app(1, {"com.corvane.link.MainActivity"})}},
         {"   ✗ " + MAIN + failed, MONKEY_MAIN},
         {"am start -n " + MAIN, MONKEY_MAIN_CALL},
         true},
        // Only the link app has a launcher, under another name than am's.
        {"main without a launcher, link started by monkey",
         {{installer::CORVANE_MAIN_PKG, installed_app(1)},
          {installer::CORVANE_LINK_PKG, installed_app(1, {"com.corvane.link.HomeActivity"})}},
         {"   ✗ " + MAIN + failed, MONKEY_MAIN, "   ✗ " + LINK + failed, "   ↪ fallback через monkey для com.corvane.link",
          "   ⚠️ основное приложение com.corvane.client не запустилось (Error: Activity class {com.corvane.client/"
          "com.corvane.hu.ui.MainActivity} does not exist.), запущено com.corvane.link — " + OPEN_BY_HAND},
         {"am start -n " + MAIN, MONKEY_MAIN_CALL, "am start -n " + LINK,
          "monkey -p com.corvane.link -c android.intent.category.LAUNCHER 1"},
         true},
        {"both refused",
         {{installer::CORVANE_MAIN_PKG, installed_app(1)}, {installer::CORVANE_LINK_PKG, installed_app(1)}},
         {"   ✗ " + MAIN + failed, MONKEY_MAIN, "   ✗ " + LINK + failed, "   ↪ fallback через monkey для com.corvane.link"},
         {"am start -n " + MAIN, MONKEY_MAIN_CALL, "am start -n " + LINK,
          "monkey -p com.corvane.link -c android.intent.category.LAUNCHER 1"},
         false},
        {"nothing installed", nlohmann::json::object(), {"   ⚠️ Corvane не установлен — пропуск запуска"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto unit = start_unit(stock_with(c.packages, c.traits));
        bool started = !c.started;
        const auto run = run_on_unit(*unit, [&started](installer::UnitSession& session, installer::ActionRecord& record) {
            started = installer::start_corvane(session, record);
        });
        EXPECT_EQ(started, c.started);

        std::vector<std::string> expected_lines = {"", "🚀 Запуск Corvane..."};
        expected_lines.insert(expected_lines.end(), c.lines.begin(), c.lines.end());
        std::vector<std::string> lines = run.lines;
        if (!lines.empty() && lines.back().starts_with(DENIED) && expected_lines.back() == DENIED) {
            EXPECT_TRUE(lines.back().ends_with("), запущено com.corvane.link — " + OPEN_BY_HAND)) << lines.back();
            lines.back() = DENIED;
        }
        EXPECT_EQ(lines, expected_lines);

        std::vector<std::string> commands;
        for (const auto& text : call_texts(run.calls)) {
            if (text.rfind("am start", 0) == 0 || text.rfind("monkey", 0) == 0) commands.push_back(text);
        }
        EXPECT_EQ(commands, c.commands);
    }
}

}  // namespace
