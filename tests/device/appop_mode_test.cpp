// The reader of `appops get PKG OP`, on the forms the app-ops
// service's shell command prints (services/core/java/com/android/server/appop/
// AppOpsService.java, Shell "get"): "OP: MODE" with "; time=... ago",
// "; rejectTime=... ago" and "; duration=..." as the op was used
// (TimeUtils.formatDuration); on releases that report it, the uid's own mode
// first, after "Uid mode: ", which the service checks before the package's
// (checkOperation); "No operations." and "Default mode: M" when neither has one
// (Android 9 on: services/core/java/com/android/server/AppOpsService.java of
// android-9.0.0, later appop/AppOpsService.java), and "No operations." alone on
// the releases before it (AppOpsService.java of android-7.1.2 and of
// android-8.1.0, Shell "get": the list is empty, it prints the line and returns).
#include <gtest/gtest.h>

#include <string>

#include "installer/device/appop_mode.h"

namespace {

TEST(AppOpMode, ReadsTheEffectiveModeFromTheUnitsAnswer) {
    struct Case {
        const char* what;
        std::string op;
        std::string answer;
        std::string mode;
    };
    const Case cases[] = {
        {"package mode", "SYSTEM_ALERT_WINDOW", "SYSTEM_ALERT_WINDOW: allow\n", "allow"},
        {"package mode with its times", "SYSTEM_ALERT_WINDOW",
         "SYSTEM_ALERT_WINDOW: ignore; time=+1m2s345ms ago; rejectTime=+3d4h ago; duration=+12ms\n", "ignore"},
        {"running", "SYSTEM_ALERT_WINDOW", "SYSTEM_ALERT_WINDOW: allow; time=+5s ago (running)\n", "allow"},
        {"the uid's mode overrides the package's", "SYSTEM_ALERT_WINDOW",
         "Uid mode: SYSTEM_ALERT_WINDOW: ignore\nSYSTEM_ALERT_WINDOW: allow; time=+1h ago\n", "ignore"},
        {"the uid's mode \"default\" leaves it to the package's", "REQUEST_INSTALL_PACKAGES",
         "Uid mode: REQUEST_INSTALL_PACKAGES: default\nREQUEST_INSTALL_PACKAGES: allow\n", "allow"},
        {"only the uid's mode", "GET_USAGE_STATS", "Uid mode: GET_USAGE_STATS: allow\n", "allow"},
        {"never set", "SYSTEM_ALERT_WINDOW", "No operations.\nDefault mode: default\n", "default (default)"},
        {"never set, CR LF", "SYSTEM_ALERT_WINDOW", "No operations.\r\nDefault mode: allow\r\n", "default (allow)"},
        {"never set, a release that names no default mode", "SYSTEM_ALERT_WINDOW", "No operations.\n", "default"},
        {"never set, no default mode, CR LF", "WRITE_SETTINGS", "No operations.\r\n", "default"},
        {"another op's line is not this one", "SYSTEM_ALERT_WINDOW", "SYSTEM_ALERT_WINDOW_X: allow\n", "unknown"},
        {"the op the release does not know", "MANAGE_MEDIA", "Error: Unknown operation string: MANAGE_MEDIA\n", "unknown"},
        {"nothing", "SYSTEM_ALERT_WINDOW", "", "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(installer::parse_appop_mode(c.answer, c.op), c.mode) << c.what;
}

}  // namespace
