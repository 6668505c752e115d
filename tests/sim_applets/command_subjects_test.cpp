// What each unit command reads and changes, by subject: the table a unit that
// replays a capture goes by to tell a captured answer that still holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/applets/command_subjects.h"

namespace {

using headunit_applets::changes_subject;
using headunit_applets::command_subjects;
using Words = std::vector<std::string>;

// One row of the table: the words of a command and the exact subjects it should give. Both lists
// are compared as whole vectors, so order, count and spelling matter: an install must give
// "packages" before "package:*", and an empty list demands that no subject is reported.
struct SubjectCase {
    Words words;
    Words reads;
    Words writes;
};

// Calls command_subjects on each row, with no unit or capture involved. The rows pin three things
// besides the subjects: "pm" and "cmd package" spellings give the same result, "--user 0" is
// skipped together with its value, and the words after the verb can turn a read into a write.
TEST(CommandSubjects, ReadsAndWritesOfEachCommand) {
    // The notification commands and an uninstall share this one key with the settings table. That
    // is how allowing a listener through "cmd notification" can outdate a captured "settings get
    // secure enabled_notification_listeners".
    const std::string listeners = "setting:secure:enabled_notification_listeners";
    // Near-identical commands part here on one word. "dumpsys package providers" reads "packages",
    // not a package called providers; "cmd deviceidle whitelist" reads the list, while the same
    // words followed by "+com.example.nav" write it. An uninstall also writes the listener,
    // accessibility and deviceidle subjects, which an install does not.
    const std::vector<SubjectCase> cases = {
        // Package reads.
        {{"pm", "list", "packages", "-3"}, {"packages"}, {}},
        {{"pm", "list", "packages", "-f", "-i", "--user", "0"}, {"packages"}, {}},
        {{"cmd", "package", "list", "packages"}, {"packages"}, {}},
        {{"dumpsys", "package", "providers"}, {"packages"}, {}},
        {{"dumpsys", "package", "com.example.nav"}, {"package:com.example.nav"}, {}},
        {{"dumpsys", "package"}, {"packages", "package:*"}, {}},
        {{"pm", "path", "com.example.nav"}, {"package:com.example.nav"}, {}},
        {{"pm", "path", "--user", "0", "com.example.nav"}, {"package:com.example.nav"}, {}},
        {{"cmd", "package", "path", "com.example.nav"}, {"package:com.example.nav"}, {}},
        {{"appops", "get", "com.example.nav"}, {"package:com.example.nav"}, {}},
        {{"appops", "get", "--user", "0", "com.example.nav", "CAMERA"}, {"package:com.example.nav"}, {}},
        {{"cmd", "appops", "get", "com.example.nav", "CAMERA"}, {"package:com.example.nav"}, {}},
        // Settings, properties and the services' own state.
        {{"settings", "get", "secure", "enabled_accessibility_services"},
         {"setting:secure:enabled_accessibility_services"}, {}},
        {{"settings", "--user", "0", "get", "global", "wifi_on"}, {"setting:global:wifi_on"}, {}},
        {{"cmd", "settings", "get", "system", "screen_brightness"}, {"setting:system:screen_brightness"}, {}},
        {{"settings", "list", "secure"}, {"setting:secure:*"}, {}},
        {{"getprop", "ro.product.model"}, {"property:ro.product.model"}, {}},
        {{"getprop"}, {"property:*"}, {}},
        {{"cmd", "notification", "list_listeners"}, {listeners}, {}},
        {{"cmd", "wifi", "status"}, {"setting:global:wifi_on"}, {}},
        {{"cmd", "deviceidle", "whitelist"}, {"deviceidle"}, {}},
        // Writes.
        {{"pm", "install", "-r", "/data/local/tmp/app.apk"}, {}, {"packages", "package:*"}},
        {{"pm", "install-create", "-S", "1024"}, {}, {"packages", "package:*"}},
        {{"cmd", "package", "install", "-r", "/data/local/tmp/app.apk"}, {}, {"packages", "package:*"}},
        {{"pm", "uninstall", "--user", "0", "com.example.nav"},
         {},
         {"packages", "package:*", listeners, "setting:secure:enabled_accessibility_services", "deviceidle"}},
        {{"cmd", "package", "uninstall", "com.example.nav"},
         {},
         {"packages", "package:*", listeners, "setting:secure:enabled_accessibility_services", "deviceidle"}},
        {{"pm", "grant", "com.example.nav", "android.permission.CAMERA"}, {}, {"package:com.example.nav"}},
        {{"pm", "revoke", "--user", "0", "com.example.nav", "android.permission.CAMERA"},
         {},
         {"package:com.example.nav"}},
        {{"pm", "clear", "com.example.nav"}, {}, {"package:com.example.nav"}},
        {{"pm", "disable", "com.example.nav"}, {}, {"package:com.example.nav"}},
        {{"pm", "enable", "com.example.nav"}, {}, {"package:com.example.nav"}},
        {{"appops", "set", "--user", "0", "com.example.nav", "CAMERA", "allow"}, {}, {"package:com.example.nav"}},
        {{"cmd", "appops", "set", "com.example.nav", "CAMERA", "allow"}, {}, {"package:com.example.nav"}},
        {{"appops", "reset", "com.example.nav"}, {}, {"package:com.example.nav"}},
        {{"appops", "reset"}, {}, {"package:*"}},
        {{"settings", "put", "secure", "accessibility_enabled", "1"}, {}, {"setting:secure:accessibility_enabled"}},
        {{"settings", "--user", "0", "delete", "global", "wifi_on"}, {}, {"setting:global:wifi_on"}},
        {{"cmd", "notification", "allow_listener", "com.example.nav/.Listener"}, {}, {listeners}},
        {{"cmd", "notification", "disallow_listener", "com.example.nav/.Listener"}, {}, {listeners}},
        {{"setprop", "persist.vendor.flag", "1"}, {}, {"property:persist.vendor.flag"}},
        {{"svc", "wifi", "enable"}, {}, {"setting:global:wifi_on"}},
        {{"cmd", "wifi", "set-wifi-enabled", "enabled"}, {}, {"setting:global:wifi_on"}},
        {{"cmd", "deviceidle", "whitelist", "+com.example.nav"}, {}, {"deviceidle"}},
        // Nothing the replay goes by.
        {{"am", "start", "-n", "com.example.nav/.MainActivity"}, {}, {}},
        {{"am", "force-stop", "com.example.nav"}, {}, {}},
        {{"monkey", "-p", "com.example.nav", "1"}, {}, {}},
        {{"cmd", "-l"}, {}, {}},
        {{"dumpsys", "activity"}, {}, {}},
        {{"rm", "-f", "/data/local/tmp/app.apk"}, {}, {}},
        {{"pm", "list", "permissions"}, {}, {}},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const auto& word : c.words) words += word + " ";
        // The trace holds until the end of the iteration, so a mismatch in either list below is
        // reported with its command. The checks are EXPECT, which lets the remaining rows run
        // after a failure.
        SCOPED_TRACE(words);
        const auto subjects = command_subjects(c.words);
        EXPECT_EQ(subjects.reads, c.reads);
        EXPECT_EQ(subjects.writes, c.writes);
    }
}

// A pair of subjects and whether writing the first outdates a captured answer that read the
// second. The pair has a direction: a written "package:com.example.nav" outdates "packages", but
// not the other way round.
struct ChangeCase {
    const char* written;
    const char* read;
    bool changed;
};

// Equal subjects match, and a trailing "*" on either side covers the subjects that share the text
// before it. Beyond that, a read of "packages" is outdated by a write to a single package, since
// its listing may differ afterwards.
TEST(CommandSubjects, WhichChangesMakeAReadStale) {
    // An install shows why both of its subjects are needed. Its "packages" leaves a read of
    // "package:com.example.nav" valid by itself; its "package:*" is what outdates that read. For
    // the wildcard, "setting:secure:*" is outdated by "setting:secure:accessibility_enabled" but
    // not by "setting:global:wifi_on", whose table differs.
    const std::vector<ChangeCase> cases = {
        {"packages", "packages", true},
        {"package:*", "packages", true},
        {"package:com.example.nav", "packages", true},  // any package change
        {"package:*", "package:com.example.nav", true},
        {"package:com.example.nav", "package:com.example.nav", true},
        {"package:com.example.other", "package:com.example.nav", false},
        {"package:com.example.nav", "package:*", true},
        {"packages", "package:com.example.nav", false},  // an install writes "package:*" as well
        {"setting:secure:accessibility_enabled", "setting:secure:accessibility_enabled", true},
        {"setting:secure:accessibility_enabled", "setting:secure:enabled_accessibility_services", false},
        {"setting:secure:accessibility_enabled", "setting:secure:*", true},
        {"setting:global:wifi_on", "setting:secure:*", false},
        {"property:persist.vendor.flag", "property:*", true},
        {"property:persist.vendor.flag", "property:ro.product.model", false},
        {"deviceidle", "packages", false},
        {"setting:secure:x", "package:com.example.nav", false},
    };
    for (const auto& c : cases) {
        // The written subject goes first. Swapping the arguments would break the one-way rows,
        // such as "packages" against "package:com.example.nav". The message prints the pair in the
        // same order.
        EXPECT_EQ(changes_subject(c.written, c.read), c.changed) << c.written << " -> " << c.read;
    }
}

}  // namespace
