#include <gtest/gtest.h>

#include <set>
#include <string>

#include "installer/common.h"
#include "installer/provisioning/package_grants.h"
#include "installer/provisioning/wifi_policy.h"

namespace installer {
namespace {

// `dumpsys package P` as Android 9-12 print it for an app that declares a
// permission guarded by an app-op (services/core/java/com/android/server/pm/
// Settings.java, dumpPackageLPr: "declared permissions:" with "NAME:
// prot=LEVEL, INSTALLED"; the report's "Permissions:" section from
// BasePermission.dumpPermissionsLPr: "prot=LEVEL" without a name). Install
// permissions print no protection there.
constexpr std::string_view NAV_DUMP_AS_ANDROID_PRINTS_IT =
    "Permissions:\n"
    "  Permission [com.example.nav.permission.MAP_DATA] (5d1c7fe):\n"
    "    sourcePackage=com.example.nav\n"
    "    uid=10087 gids=null type=0 prot=signature|appop\n"
    "    perm=Permission{3a9e1f2 com.example.nav.permission.MAP_DATA}\n"
    "    packageSetting=PackageSetting{8c1d2e3 com.example.nav/10087}\n"
    "\n"
    "Packages:\n"
    "  Package [com.example.nav] (3f2a1b9):\n"
    "    userId=10087\n"
    "    versionCode=412 minSdk=28 targetSdk=30\n"
    "    declared permissions:\n"
    "      com.example.nav.permission.MAP_DATA: prot=signature|appop, INSTALLED\n"
    "    requested permissions:\n"
    "      android.permission.SYSTEM_ALERT_WINDOW\n"
    "      android.permission.CHANGE_WIFI_STATE\n"
    "    install permissions:\n"
    "      android.permission.CHANGE_WIFI_STATE: granted=true\n";

// A vendor build's report that prints protection levels and app-op modes
// beside the permissions.
constexpr std::string_view NAV_DUMP =
    "Permissions:\n"
    "  Permission [com.example.nav.permission.MAP_DATA] (5d1c7fe):\n"
    "    sourcePackage=com.example.nav\n"
    "    uid=10087 gids=null type=0 prot=signature|appop\n"
    "Packages:\n"
    "  Package [com.example.nav] (3f2a1b9):\n"
    "    versionCode=412 minSdk=28 targetSdk=30\n"
    "    requested permissions:\n"
    "      android.permission.SYSTEM_ALERT_WINDOW\n"
    "      android.permission.CHANGE_WIFI_STATE\n"
    "    install permissions:\n"
    "      android.permission.SYSTEM_ALERT_WINDOW: prot=signature|appop|preinstalled, granted=false\r\n"
    "      android.permission.CHANGE_WIFI_STATE: prot=normal|appop, granted=true\n"
    "      android.permission.INTERNET: granted=true\n"
    "    AppOps: RUN_IN_BACKGROUND: allow; WAKE_LOCK: allow\n"
    "    GPS_MOCK_LOCATION : appop allow\n"
    "    com.example.nav.permission.mapData: prot=signature|appop\n";

TEST(AppOpNames, AndroidsReportYieldsTheDeclaredPermissionsShortName) {
    // The short name is no app-op; the unit refuses it and the line says so.
    EXPECT_EQ(parse_appop_names(NAV_DUMP_AS_ANDROID_PRINTS_IT), std::set<std::string>{"MAP_DATA"});
}

TEST(AppOpNames, CapturedDumpYieldsTheUpperCaseLabels) {
    EXPECT_EQ(parse_appop_names(NAV_DUMP),
              (std::set<std::string>{"CHANGE_WIFI_STATE", "GPS_MOCK_LOCATION", "RUN_IN_BACKGROUND",
                                     "SYSTEM_ALERT_WINDOW"}));
}

TEST(AppOpNames, WifiAppOpsOfTheDumpAreDroppedForOtherPackages) {
    const std::set<std::string> names = parse_appop_names(NAV_DUMP);
    EXPECT_FALSE(filter_wifi_appops("com.example.nav", names).contains("CHANGE_WIFI_STATE"));
    EXPECT_TRUE(filter_wifi_appops(CORVANE_MAIN_PKG, names).contains("CHANGE_WIFI_STATE"));
}

TEST(AppOpNames, LineRules) {
    struct Case {
        std::string line;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        // The first word of capitals and underscores directly before ":" wins.
        {"  Mode for AppOps: FOO_BAR: allow", {"FOO_BAR"}},
        {"appop OP: x", {"OP"}},
        {"appop:GET_USAGE_STATS:allow", {"GET_USAGE_STATS"}},
        // Inside a word there is no word start: "xOP_NAME:" and "1234_ABC:" do not match ...
        {"  xOP_NAME: appop", {}},
        // ... but a label before the first ":" without lower case and longer than 3 counts.
        {"  1234_ABC: appop", {"1234_ABC"}},
        {"  WAKE : appop", {"WAKE"}},
        {"  ABC : appop", {}},
        {"  Ab_CD : appop", {}},
        {"  : appop", {}},
        // Lines that do not mention app-ops are not read at all.
        {"  SYSTEM_ALERT_WINDOW: allow", {}},
        {"  prot=signature|appop", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_appop_names(c.line), c.expected) << c.line;
}

TEST(AppOpNames, MegabyteLinesAreScannedInOnePass) {
    std::string dump(4 << 20, 'a');
    dump += "ppop LATE_OP: allow\n";
    dump += std::string(4 << 20, 'B') + " appop\n";
    EXPECT_EQ(parse_appop_names(dump), std::set<std::string>{"LATE_OP"});
}

// `pm grant` refusals on standard error: "java.lang.SecurityException:
// Permission P requested by X is not a changeable permission type"
// (BasePermission.enforceDeclaredUsedAndRuntimeOrDevelopment) and
// "java.lang.IllegalArgumentException: Unknown permission: P"
// (PermissionManagerService.grantRuntimePermission); adb's own errors pass
// through as they are.
TEST(GrantFailures, ReasonFollowsTheUnitsErrorText) {
    const std::string perm = "android.permission.DUMP";
    struct Case {
        std::string error;
        std::string line;
    };
    const Case cases[] = {
        {"java.lang.securityexception: permission android.permission.dump is not a changeable "
         "permission type",
         "     ✗ android.permission.DUMP – не может быть выдано через ADB (требуется root или диалог)"},
        {"exception occurred: permission cannot be granted",
         "     ✗ android.permission.DUMP – не может быть выдано через ADB (требуется root или диалог)"},
        {"java.lang.illegalargumentexception: unknown permission: android.permission.dump",
         "     ✗ android.permission.DUMP – разрешение не определено в системе"},
        {"error: device offline", "     ✗ android.permission.DUMP – ошибка: error: device offline"},
        {"", "     ✗ android.permission.DUMP – ошибка: неизвестная причина"},
    };
    for (const auto& c : cases) EXPECT_EQ(grant_failure_line(perm, c.error), c.line) << c.error;
}

}  // namespace
}  // namespace installer
