// The simulated unit answers every command the program reads in the form
// Android 9-12 print it. Each expected text below is written from the format
// strings of the AOSP file named beside it (frameworks/base unless said
// otherwise), never from what the program's readers expect; identity hashes
// and times, which differ on every unit, are masked.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim_applets/applet_fixture.h"

namespace {

// One unit state, on each release profile: a third-party app with an
// accessibility service inside its package (printed short), a notification
// listener outside it (printed in full), a normal, a restricted and a runtime
// permission, a content provider, and one app-op that was used.
std::string unit_profile(int release) {
    // The release number is spliced into the name of the base profile, so 11 gives "extends":
    // "android11". CAMERA is the one app-op set here, which is why the WAKE_LOCK row below expects
    // "No operations." and a default mode. The expected texts repeat these names and versions, so
    // a change here has to be made in cases() too.
    return R"({"extends": "android)" + std::to_string(release) + R"(", "packages": {"com.example.nav": {
        "version_code": 120, "version_name": "2.4.1", "min_sdk": 26, "target_sdk": 29,
        "requested_permissions": ["android.permission.INTERNET", "android.permission.READ_SMS",
                                  "android.permission.CAMERA"],
        "appops": {"CAMERA": "allow"}, "appop_access_times": {"CAMERA": 1765829000},
        "activities": [{"name": ".MainActivity", "actions": ["android.intent.action.MAIN"],
                        "categories": ["android.intent.category.LAUNCHER"]}],
        "services": [
          {"name": ".NavA11yService", "actions": ["android.accessibilityservice.AccessibilityService"],
           "permission": "android.permission.BIND_ACCESSIBILITY_SERVICE"},
          {"name": "com.corvane.shared.Outer$Listener",
           "actions": ["android.service.notification.NotificationListenerService"],
           "permission": "android.permission.BIND_NOTIFICATION_LISTENER_SERVICE"}],
        "declared_permissions": [{"name": "com.example.nav.permission.MAP_DATA", "protection": "signature|appop"}],
        "providers": [{"name": ".data.TripProvider", "authorities": ["com.example.nav.trips"]}]}}})";
}

// Hex identity hashes become HASH; app-op times become TIME.
std::string masked(const std::string& text) {
    // The line break and indent are captured and put back, because the expected texts check the
    // indentation. "\n        1a2b com.example.nav/.NavA11yService filter 3c4d" becomes "\n
    // HASH com.example.nav/.NavA11yService filter HASH". The expressions are static, so they are
    // compiled once and not for every answer.
    static const std::regex filter_line(R"((\n +)[0-9a-f]+ (\S+/\S+) filter [0-9a-f]+)");
    // Needs at least one hex digit right after the brace and then a space. "Provider{1a2b
    // com.example.nav" is masked, while "Intent { cmp=" and "{com.example.nav/" keep their text.
    static const std::regex record(R"(\{[0-9a-f]+ )");
    // Days, hours, minutes and seconds may each be missing, but milliseconds must be there:
    // "+2d3h4m5s6ms" and "+6ms" both match. The profile fixes the moment of access and the answer
    // prints the time since then, so the figure grows from run to run.
    static const std::regex time(R"(time=\+(\d+d)?(\d+h)?(\d+m)?(\d+s)?\d+ms ago)");
    std::string out = std::regex_replace(text, filter_line, "$1HASH $2 filter HASH");
    out = std::regex_replace(out, record, "{HASH ");
    return std::regex_replace(out, time, "time=TIME ago");
}

// What a command must answer. A text that is not empty has to occur somewhere in the masked
// stream; an empty text demands that the stream is empty.
struct Answer {
    // The status as a shell sees it, in eight bits: the -4 that monkey returns arrives as 256 - 4
    // = 252.
    int exit;
    std::string out;
    std::string err;
};

struct ConformanceCase {
    // Goes into the failure trace and plays no part in the comparison. "same" refers to the row
    // above, so a row that says it must stay behind the row it leans on.
    const char* source;  // the AOSP file whose format strings the expected text follows
    std::vector<std::string> words;
    // Expected per release 9, 10, 11, 12 (one entry: the same on all four).
    // Standard output and error must hold the texts (masked).
    std::vector<Answer> answers;
};

// The parameter is the Android release. AppletFixture supplies use_profile() and run(); the second
// base adds GetParam() to it.
class SimConformance : public pellaro_test::AppletFixture, public testing::WithParamInterface<int> {};

// These two names stand both as the heading and as the "Action:" line of the resolver table.
// unit_profile() spells them out again in its JSON, and the two spellings must agree for the first
// row to pass.
const std::string ACCESSIBILITY = "android.accessibilityservice.AccessibilityService";
const std::string LISTENER = "android.service.notification.NotificationListenerService";

// Builds the table anew for one release. A difference in wording is folded into the text through
// the strings below; a difference in outcome is given as four answers, as for
// MANAGE_EXTERNAL_STORAGE.
std::vector<ConformanceCase> cases(int release) {
    // Appended to READ_SMS alone, the restricted permission of the profile. On 11 its line reads
    // "android.permission.READ_SMS: restricted=true", on 10 it ends after the name, and CAMERA has
    // no suffix on either.
    const std::string restricted = release >= 11 ? ": restricted=true" : "";
    // Follows "granted=false" directly, hence the leading comma. On 9 the string is empty and the
    // line ends there.
    const std::string sensitive = release >= 10 ? ", flags=[ USER_SENSITIVE_WHEN_GRANTED|USER_SENSITIVE_WHEN_DENIED ]" : "";
    // From 11 on the heading names the command that failed, and here that is 'grant'. A row for
    // another failing command would need its own heading.
    const std::string executing = release >= 11 ? "\nException occurred while executing 'grant':\n"
                                                : "\nException occurred while executing:\n";
    // The rows run in this order against one unit and may change it. The first start of
    // MainActivity expects no warning; the next row starts the same activity by its full class
    // name and expects its task to be brought to the front. Swapped, both would fail. Rows that
    // repeat "dumpsys package com.example.nav" each check one section, whose lines must follow one
    // another without a gap.
    return {
        {"services/core/java/com/android/server/pm/ComponentResolver.java (dumpServiceResolvers), "
         "IntentResolver.java (dumpMap), content/ComponentName.java (printShortString)",
         {"dumpsys", "package", "com.example.nav"},
         {{0,
           "Service Resolver Table:\n"
           "  Non-Data Actions:\n"
           "      " + ACCESSIBILITY + ":\n"
           "        HASH com.example.nav/.NavA11yService filter HASH permission "
           "android.permission.BIND_ACCESSIBILITY_SERVICE\n"
           "          Action: \"" + ACCESSIBILITY + "\"\n"
           "      " + LISTENER + ":\n"
           "        HASH com.example.nav/com.corvane.shared.Outer$Listener filter HASH permission "
           "android.permission.BIND_NOTIFICATION_LISTENER_SERVICE\n"
           "          Action: \"" + LISTENER + "\"\n",
           ""}}},
        {"services/core/java/com/android/server/pm/Settings.java (dumpPackageLPr)",
         {"dumpsys", "package", "com.example.nav"},
         {{0,
           "    versionCode=120 minSdk=26 targetSdk=29\n"
           "    versionName=2.4.1\n",
           ""}}},
        {"services/core/java/com/android/server/pm/Settings.java (dumpPackageLPr: requested and install "
         "permissions; Android 11 marks hard/soft-restricted ones)",
         {"dumpsys", "package", "com.example.nav"},
         {{0,
           "    requested permissions:\n"
           "      android.permission.INTERNET\n"
           "      android.permission.READ_SMS" + restricted + "\n"
           "      android.permission.CAMERA\n"
           "    install permissions:\n"
           "      android.permission.INTERNET: granted=true\n",
           ""}}},
        {"services/core/java/com/android/server/pm/Settings.java (dumpPackageLPr: declared permissions, "
         "PermissionInfo.protectionToString)",
         {"dumpsys", "package", "com.example.nav"},
         {{0,
           "    declared permissions:\n"
           "      com.example.nav.permission.MAP_DATA: prot=signature|appop, INSTALLED\n",
           ""}}},
        {"services/core/java/com/android/server/pm/Settings.java (dumpRuntimePermissionsLPr, "
         "permissionFlagsToString)",
         {"dumpsys", "package", "com.example.nav"},
         {{0,
           "      runtime permissions:\n"
           "        android.permission.READ_SMS: granted=false" + sensitive + "\n"
           "        android.permission.CAMERA: granted=false" + sensitive + "\n",
           ""}}},
        {"services/core/java/com/android/server/pm/PackageManagerService.java (dump: the dexopt and "
         "compiler sections' \"Unable to find package: \")",
         {"dumpsys", "package", "com.example.absent"},
         {{0, "  Unable to find package: com.example.absent\n", ""}}},
        {"services/core/java/com/android/server/pm/ComponentResolver.java (dumpContentProviders: under "
         "\"ContentProvider Authorities:\")",
         {"dumpsys", "package", "providers"},
         {{0,
           "  [com.example.nav.trips]:\n"
           "    Provider{HASH com.example.nav/.data.TripProvider}\n"
           "      applicationInfo=ApplicationInfo{HASH com.example.nav}\n",
           ""}}},
        {"core/java/android/os/BasicShellCommandHandler.java (handleDefaultCommands): not in "
         "PackageManagerShellCommand.onCommand on 9-12",
         {"cmd", "package", "resolve-content-provider", "--brief", "com.example.nav.trips"},
         {{255, "Unknown command: resolve-content-provider\n", ""}}},
        {"same", {"cmd", "package", "query-content-providers", "--brief", "--authority", "com.example.nav.trips"},
         {{255, "Unknown command: query-content-providers\n", ""}}},
        {"services/core/java/com/android/server/pm/PackageManagerShellCommand.java (runListPackages)",
         {"pm", "list", "packages", "-3"},
         {{0, "package:com.example.nav\n", ""}}},
        {"same (runPath / displayPackageFilePath)",
         {"pm", "path", "com.example.nav"},
         {{0, "package:/data/app/com.example.nav-1/base.apk\n", ""}}},
        {"same (runUninstall)",
         {"pm", "uninstall", "--user", "0", "com.example.absent"},
         {{1, "Failure [not installed for 0]\n", ""}}},
        {"services/core/java/com/android/server/pm/permission/PermissionManagerService.java "
         "(enforceDeclaredUsedAndRuntimeOrDevelopment); the heading from ShellCommand / "
         "BasicShellCommandHandler.exec",
         {"pm", "grant", "com.example.nav", "android.permission.INTERNET"},
         {{255, "",
           executing + "java.lang.SecurityException: Permission android.permission.INTERNET requested by "
                       "com.example.nav is not a changeable permission type\n"}}},
        {"services/core/java/com/android/server/pm/permission/PermissionManagerService.java "
         "(grantRuntimePermission: \"Unknown permission: \")",
         {"pm", "grant", "com.example.nav", "android.permission.NOT_DEFINED"},
         {{255, "",
           executing + "java.lang.IllegalArgumentException: Unknown permission: android.permission.NOT_DEFINED\n"}}},
        {"services/core/java/com/android/server/appop/AppOpsService.java (Shell \"get\"; "
         "TimeUtils.formatDuration)",
         {"appops", "get", "com.example.nav", "CAMERA"},
         {{0, "CAMERA: allow; time=TIME ago\n", ""}}},
        {"same (\"No operations.\", \"Default mode: \")",
         {"appops", "get", "com.example.nav", "WAKE_LOCK"},
         {{0, "No operations.\nDefault mode: allow\n", ""}}},
        {"same (strOpToOp: \"Error: \" + \"Unknown operation string: \"); the op exists from Android 11 "
         "(AppOpsManager.OP_MANAGE_EXTERNAL_STORAGE)",
         {"appops", "set", "com.example.nav", "MANAGE_EXTERNAL_STORAGE", "allow"},
         {{255, "", "Error: Unknown operation string: MANAGE_EXTERNAL_STORAGE\n"},
          {255, "", "Error: Unknown operation string: MANAGE_EXTERNAL_STORAGE\n"},
          {0, "", ""},
          {0, "", ""}}},
        {"packages/SettingsProvider/src/com/android/providers/settings/SettingsService.java (getForUser: "
         "\"null\" when unset)",
         {"settings", "get", "secure", "com.example.unset_setting"},
         {{0, "null\n", ""}}},
        {"services/core/java/com/android/server/notification/NotificationShellCmd.java (allow_listener)",
         {"cmd", "notification", "allow_listener", "--user", "0", "com.example.nav/com.corvane.shared.Outer$Listener"},
         {{255, "Invalid listener - must be a ComponentName\n", ""}}},
        {"same", {"cmd", "notification", "allow_listener", "com.example.nav/com.corvane.shared.Outer$Listener", "0"},
         {{0, "", ""}}},
        {"services/core/java/com/android/server/am/ActivityManagerShellCommand.java (runStartActivity)",
         {"am", "start", "-n", "com.example.nav/.MainActivity"},
         {{0, "Starting: Intent { cmp=com.example.nav/.MainActivity }\n", ""}}},
        {"same: START_TASK_TO_FRONT, on standard error without -W",
         {"am", "start", "-n", "com.example.nav/com.example.nav.MainActivity"},
         {{0, "Starting: Intent { cmp=com.example.nav/.MainActivity }\n",
           "Warning: Activity not started, its current task has been brought to the front\n"}}},
        {"same: START_CLASS_NOT_FOUND (NO_CLASS_ERROR_CODE)",
         {"am", "start", "-n", "com.example.nav/.Missing"},
         {{0, "Starting: Intent { cmp=com.example.nav/.Missing }\n",
           "Error type 3\nError: Activity class {com.example.nav/com.example.nav.Missing} does not exist.\n"}}},
        {"development/cmds/monkey/src/com/android/commands/monkey/Monkey.java (getMainApps; run() returns -4), "
         "the monkey script echoes its words",
         {"monkey", "-p", "com.example.absent", "-c", "android.intent.category.LAUNCHER", "1"},
         {{252,
           "  bash arg: -p\n  bash arg: com.example.absent\n  bash arg: -c\n"
           "  bash arg: android.intent.category.LAUNCHER\n  bash arg: 1\n"
           "** No activities found to run, monkey aborted.\n",
           ""}}},
    };
}

TEST_P(SimConformance, AnswersInTheFormAndroidPrints) {
    const int release = GetParam();
    // Set once before the loop, so changes made by earlier rows are still there for later ones.
    use_profile(unit_profile(release));
    // The temporary table is the range of the loop itself and lives until the loop ends, which
    // keeps the references c and expected valid.
    for (const ConformanceCase& c : cases(release)) {
        // A single answer serves all releases; otherwise the index is the release less 9, so 11
        // takes the third entry. at() throws if a row has too few answers instead of reading past
        // the end.
        const Answer& expected = c.answers.size() == 1 ? c.answers[0] : c.answers.at(release - 9);
        const auto answer = run(c.words);
        std::string words;
        for (const auto& word : c.words) words += word + " ";
        // Set before the first check, so a failure of the status or of either stream names the
        // command and its source.
        SCOPED_TRACE(words + "| " + c.source);
        EXPECT_EQ(answer.exit_status, expected.exit);
        const std::string out = masked(answer.out);
        const std::string err = masked(answer.err);
        // Looks for the expected text anywhere in the answer, since a report holds many other
        // sections. An empty expected text is found at position 0 and passes here, so the checks
        // for empty streams below are needed as well.
        EXPECT_NE(out.find(expected.out), std::string::npos) << out;
        EXPECT_NE(err.find(expected.err), std::string::npos) << err;
        // Catches output on a stream that should be silent, such as a refusal printed on standard
        // output instead of standard error.
        if (expected.out.empty()) {
            EXPECT_EQ(answer.out, "");
        }
        if (expected.err.empty()) {
            EXPECT_EQ(answer.err, "");
        }
    }
}

// Starts the same activity three times: on a fresh unit, while it is on top, and after a
// force-stop. The middle start should give a warning, and the other two should leave standard
// error empty.
TEST_P(SimConformance, SingleTopActivityOnTopGetsTheIntentDelivered) {
    // ActivityManagerShellCommand.runStartActivity: START_DELIVERED_TO_TOP.
    const int release = GetParam();
    // Adds only the trait; the package itself has to come from the base profile of the release.
    // The trait is what this test has beyond the table above, where a second start brings the task
    // to the front instead.
    use_profile(R"({"extends": "android)" + std::to_string(release) +
                R"(", "traits": {"single_top_packages": ["com.mapline.navigator"]}})");
    const std::vector<std::string> start = {"am", "start", "-n", "com.mapline.navigator/.ui.MapActivity"};
    // An ASSERT, because the warning checked next means something only if this start found the
    // activity not yet running.
    ASSERT_EQ(run(start).err, "");
    const auto again = run(start);
    EXPECT_EQ(again.exit_status, 0);
    // Compares the whole of standard error, not a part of it, so one extra line would fail.
    EXPECT_EQ(again.err,
              "Warning: Activity not started, intent has been delivered to currently running top-most instance.\n");
    // Without the stop the activity would still be on top and the last start would warn again.
    EXPECT_EQ(run({"am", "force-stop", "com.mapline.navigator"}).exit_status, 0);
    EXPECT_EQ(run(start).err, "") << "a stopped app starts afresh";
}

// The releases must stay in step with the rows that give four answers: a 13 here would ask for
// index 4 of those and throw. The name generator turns the parameter into a suffix such as
// "Android9", so a failing release can be seen from the test's name.
INSTANTIATE_TEST_SUITE_P(Releases, SimConformance, testing::Values(9, 10, 11, 12),
                         [](const auto& info) { return "Android" + std::to_string(info.param); });

}  // namespace
