// When `am start` counts as a started activity: am reports most refusals in
// its text and still ends with status 0.
#include <gtest/gtest.h>

#include "installer/device/start_answers.h"

namespace {

using installer::_am_start_ok;
using installer::_monkey_start_ok;
using installer::CommandResult;

struct Case {
    const char* what;
    std::optional<CommandResult> result;
    bool started;
};

TEST(AmStartVerdict, FailureMarkersInEitherStreamOrAStatusMeanNotStarted) {
    const std::string starting = "Starting: Intent { cmp=com.corvane.client/com.corvane.hu.ui.MainActivity }\n";
    const Case cases[] = {
        {"adb could not run", std::nullopt, false},
        {"plain start", CommandResult{0, starting, ""}, true},
        {"non-zero status", CommandResult{1, starting, ""}, false},
        {"SecurityException with status 0",
         CommandResult{0, starting, "java.lang.SecurityException: Permission Denial: starting Intent\n"}, false},
        // ActivityManagerShellCommand's NO_CLASS_ERROR_CODE ("Error type 3"), then
        // the line that names what is missing.
        {"missing class", CommandResult{0, starting, "Error type 3\nError: Activity class {x/y} does not exist.\n"},
         false},
        {"not started", CommandResult{0, starting + "Warning: Activity not started, intent has been delivered\n", ""},
         false},
        // ActivityManagerShellCommand.runStartActivity: START_TASK_TO_FRONT and
        // START_DELIVERED_TO_TOP are "launched" (standard error without -W).
        {"task brought to the front",
         CommandResult{0, starting,
                       "Warning: Activity not started, its current task has been brought to the front\n"},
         true},
        {"delivered to the top-most instance, on standard output",
         CommandResult{0,
                       starting + "Warning: Activity not started, intent has been delivered to currently "
                                  "running top-most instance.\r\n",
                       ""},
         true},
        {"warning beside an error",
         CommandResult{0, starting,
                       "Warning: Activity not started, its current task has been brought to the front\n"
                       "Error: Activity not started, unknown error code -96\n"},
         false},
        {"not resolved", CommandResult{0, "", "Error: Activity not started, unable to resolve Intent { }\n"}, false},
        {"kept for the user",
         CommandResult{0, starting,
                       "Warning: Activity not started because the  current activity is being kept for the "
                       "user.\n"},
         false},
        {"exception on standard output", CommandResult{0, "android.util.AndroidException: boom\n", ""}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(_am_start_ok(c.result), c.started) << c.what;
}

// development/cmds/monkey: its script echoes each word as "  bash arg: W";
// Monkey.run() prints "Events injected: N" after a start, and "** No
// activities found to run, monkey aborted." with status 252 (-4) when the
// package has no launcher activity, and "** Monkey aborted due to error."
// before the count when the app crashed.
TEST(MonkeyVerdict, OnlyAnInjectedEventIsAStart) {
    const std::string args = "  bash arg: -p\n  bash arg: com.corvane.client\n  bash arg: -c\n"
                             "  bash arg: android.intent.category.LAUNCHER\n  bash arg: 1\n";
    const Case cases[] = {
        {"adb could not run", std::nullopt, false},
        {"started",
         CommandResult{0,
                       args + "Events injected: 1\n## Network stats: elapsed time=27ms (0ms mobile, 0ms wifi, 27ms "
                              "not connected)\n",
                       ""},
         true},
        {"no launcher activity", CommandResult{252, args + "** No activities found to run, monkey aborted.\n", ""},
         false},
        {"aborted with status 0", CommandResult{0, args + "** No activities found to run, monkey aborted.\n", ""},
         false},
        // Monkey.runMonkeyCycles when the app crashes or does not answer.
        {"aborted on an error", CommandResult{0, args + "** Monkey aborted due to error.\nEvents injected: 0\n", ""},
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(_monkey_start_ok(c.result), c.started) << c.what;
}

}  // namespace
