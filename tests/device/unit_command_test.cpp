// Every form of command the program sends to a unit (as a deployment's
// journal lists them on each release of the simulated unit, and adb's own
// verbs), each with what the one model of a command makes of it: the tool,
// cmd's service, the verb, the user, the operands, the effect and, for a
// write, the value it changes.
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/device/unit_command.h"
#include "tests/support/case_name.h"

namespace {

using installer::ChangeSubject;
using installer::CommandEffect;
using installer::SubjectKind;
using Words = std::vector<std::string>;
using pellaro_test::PrintTo;

struct Form {
    std::string name;
    Words words;
    std::string tool;
    std::string service;
    std::string verb;
    std::string user;
    Words operands;
    CommandEffect effect;
    std::optional<ChangeSubject> subject = std::nullopt;
};

const ChangeSubject WIFI_ON{SubjectKind::setting, "global", "wifi_on", "", ""};
const ChangeSubject LISTENERS{SubjectKind::setting, "secure", "enabled_notification_listeners", "", ""};

const std::vector<Form>& forms() {
    static const std::vector<Form> table = {
        // adb's own verbs
        {"devices", {"devices"}, "devices", "", "", "", {}, CommandEffect::read},
        {"devices -l", {"devices", "-l"}, "devices", "", "", "", {"-l"}, CommandEffect::read},
        {"version", {"version"}, "version", "", "", "", {}, CommandEffect::read},
        {"get-state", {"get-state"}, "get-state", "", "", "", {}, CommandEffect::read},
        {"start-server", {"start-server"}, "start-server", "", "", "", {}, CommandEffect::other},
        {"push", {"push", "/k/a.apk", "/data/local/tmp/a.apk"}, "push", "", "", "", {"/k/a.apk", "/data/local/tmp/a.apk"},
         CommandEffect::other},
        // the activity manager
        {"am force-stop", {"shell", "am", "force-stop", "com.a"}, "am", "", "force-stop", "", {"com.a"}, CommandEffect::other},
        {"am kill", {"shell", "am", "kill", "com.a"}, "am", "", "kill", "", {"com.a"}, CommandEffect::other},
        {"am start home", {"shell", "am", "start", "-a", "android.intent.action.MAIN", "-c", "android.intent.category.HOME"},
         "am", "", "start", "", {"-a", "android.intent.action.MAIN", "-c", "android.intent.category.HOME"},
         CommandEffect::other},
        {"am start -n", {"shell", "am", "start", "-n", "com.a/.Main"}, "am", "", "start", "", {"-n", "com.a/.Main"},
         CommandEffect::start},
        {"monkey", {"shell", "monkey", "-p", "com.a", "-c", "android.intent.category.LAUNCHER", "1"}, "monkey", "", "", "",
         {"-p", "com.a", "-c", "android.intent.category.LAUNCHER", "1"}, CommandEffect::other},
        // app-ops
        {"appops get --user", {"shell", "appops", "get", "--user", "0", "com.a"}, "appops", "", "get", "0", {"com.a"},
         CommandEffect::kept_read},
        {"appops get", {"shell", "appops", "get", "com.a"}, "appops", "", "get", "", {"com.a"}, CommandEffect::kept_read},
        {"appops get op", {"shell", "appops", "get", "android", "WIFI_SCAN"}, "appops", "", "get", "",
         {"android", "WIFI_SCAN"}, CommandEffect::read},
        {"appops set --user", {"shell", "appops", "set", "--user", "0", "com.a", "WIFI_SCAN", "allow"}, "appops", "", "set",
         "0", {"com.a", "WIFI_SCAN", "allow"}, CommandEffect::write,
         ChangeSubject{SubjectKind::appop, "", "WIFI_SCAN", "com.a", "0"}},
        {"appops set", {"shell", "appops", "set", "com.a", "RUN_IN_BACKGROUND", "ignore"}, "appops", "", "set", "",
         {"com.a", "RUN_IN_BACKGROUND", "ignore"}, CommandEffect::write,
         ChangeSubject{SubjectKind::appop, "", "RUN_IN_BACKGROUND", "com.a", ""}},
        {"cmd appops set --user", {"shell", "cmd", "appops", "set", "--user", "0", "com.a", "WIFI_SCAN", "allow"}, "cmd",
         "appops", "set", "0", {"com.a", "WIFI_SCAN", "allow"}, CommandEffect::write,
         ChangeSubject{SubjectKind::appop, "", "WIFI_SCAN", "com.a", "0"}},
        {"cmd appops set", {"shell", "cmd", "appops", "set", "com.a", "WIFI_SCAN", "ignore"}, "cmd", "appops", "set", "",
         {"com.a", "WIFI_SCAN", "ignore"}, CommandEffect::write,
         ChangeSubject{SubjectKind::appop, "", "WIFI_SCAN", "com.a", ""}},
        // services through cmd
        {"cmd -l", {"shell", "cmd", "-l"}, "cmd", "", "-l", "", {}, CommandEffect::kept_read},
        {"cmd deviceidle whitelist", {"shell", "cmd", "deviceidle", "whitelist"}, "cmd", "deviceidle", "whitelist", "", {},
         CommandEffect::kept_read},
        {"cmd deviceidle whitelist add", {"shell", "cmd", "deviceidle", "whitelist", "+com.a"}, "cmd", "deviceidle",
         "whitelist", "", {"+com.a"}, CommandEffect::write,
         ChangeSubject{SubjectKind::deviceidle, "", "whitelist", "com.a", ""}},
        {"cmd deviceidle whitelist take off", {"shell", "cmd", "deviceidle", "whitelist", "-com.a"}, "cmd", "deviceidle",
         "whitelist", "", {"-com.a"}, CommandEffect::write,
         ChangeSubject{SubjectKind::deviceidle, "", "whitelist", "com.a", ""}},
        {"allow_listener --user N COMPONENT", {"shell", "cmd", "notification", "allow_listener", "--user", "0", "com.a/.L"},
         "cmd", "notification", "allow_listener", "0", {"com.a/.L"}, CommandEffect::write, LISTENERS},
        {"allow_listener COMPONENT", {"shell", "cmd", "notification", "allow_listener", "com.a/.L"}, "cmd", "notification",
         "allow_listener", "", {"com.a/.L"}, CommandEffect::write, LISTENERS},
        {"allow_listener COMPONENT USER", {"shell", "cmd", "notification", "allow_listener", "com.a/.L", "0"}, "cmd",
         "notification", "allow_listener", "0", {"com.a/.L", "0"}, CommandEffect::write, LISTENERS},
        {"cmd package query-content-providers",
         {"shell", "cmd", "package", "query-content-providers", "--brief", "--components", "--query-flags", "0x200",
          "--authority", "a.b"},
         "cmd", "package", "query-content-providers", "",
         {"--brief", "--components", "--query-flags", "0x200", "--authority", "a.b"}, CommandEffect::kept_read},
        {"cmd package resolve-content-provider", {"shell", "cmd", "package", "resolve-content-provider", "--brief", "a.b"},
         "cmd", "package", "resolve-content-provider", "", {"--brief", "a.b"}, CommandEffect::kept_read},
        {"cmd power whitelist-add", {"shell", "cmd", "power", "whitelist-add", "com.a"}, "cmd", "power", "whitelist-add", "",
         {"com.a"}, CommandEffect::write, ChangeSubject{SubjectKind::deviceidle, "", "whitelist", "com.a", ""}},
        {"cmd wifi set-wifi-enabled", {"shell", "cmd", "wifi", "set-wifi-enabled", "enabled"}, "cmd", "wifi",
         "set-wifi-enabled", "", {"enabled"}, CommandEffect::write, WIFI_ON},
        // the shell and the system's reports
        {"command -v", {"shell", "command", "-v", "am"}, "command", "", "-v", "", {"am"}, CommandEffect::read},
        {"dumpsys package P", {"shell", "dumpsys", "package", "com.a"}, "dumpsys", "", "package", "", {"com.a"},
         CommandEffect::kept_read},
        {"dumpsys package providers", {"shell", "dumpsys", "package", "providers"}, "dumpsys", "", "package", "",
         {"providers"}, CommandEffect::kept_read},
        {"getprop ro.", {"shell", "getprop", "ro.build.version.sdk"}, "getprop", "", "", "", {"ro.build.version.sdk"},
         CommandEffect::kept_read},
        {"setprop", {"shell", "setprop", "persist.service.wifi.ipcp", "false"}, "setprop", "", "", "",
         {"persist.service.wifi.ipcp", "false"}, CommandEffect::write,
         ChangeSubject{SubjectKind::property, "", "persist.service.wifi.ipcp", "", ""}},
        {"rm -f", {"shell", "rm", "-f", "/data/local/tmp/a.apk"}, "rm", "", "", "", {"-f", "/data/local/tmp/a.apk"},
         CommandEffect::other},
        {"rm", {"shell", "rm", "/data/local/tmp/a.apk"}, "rm", "", "", "", {"/data/local/tmp/a.apk"}, CommandEffect::other},
        // the package manager
        {"pm grant --user", {"shell", "pm", "grant", "--user", "0", "com.a", "android.permission.CAMERA"}, "pm", "", "grant",
         "0", {"com.a", "android.permission.CAMERA"}, CommandEffect::write,
         ChangeSubject{SubjectKind::permission, "", "android.permission.CAMERA", "com.a", "0"}},
        {"pm grant", {"shell", "pm", "grant", "com.a", "android.permission.CAMERA"}, "pm", "", "grant", "",
         {"com.a", "android.permission.CAMERA"}, CommandEffect::write,
         ChangeSubject{SubjectKind::permission, "", "android.permission.CAMERA", "com.a", ""}},
        {"pm revoke --user", {"shell", "pm", "revoke", "--user", "0", "com.a", "android.permission.CAMERA"}, "pm", "",
         "revoke", "0", {"com.a", "android.permission.CAMERA"}, CommandEffect::write,
         ChangeSubject{SubjectKind::permission, "", "android.permission.CAMERA", "com.a", "0"}},
        {"pm revoke", {"shell", "pm", "revoke", "com.a", "android.permission.CAMERA"}, "pm", "", "revoke", "",
         {"com.a", "android.permission.CAMERA"}, CommandEffect::write,
         ChangeSubject{SubjectKind::permission, "", "android.permission.CAMERA", "com.a", ""}},
        {"pm install -i", {"shell", "pm", "install", "-i", "com.x", "-t", "-g", "-r", "/data/local/tmp/a.apk"}, "pm", "",
         "install", "", {"-i", "com.x", "-t", "-g", "-r", "/data/local/tmp/a.apk"}, CommandEffect::install},
        {"pm install", {"shell", "pm", "install", "-t", "-g", "-r", "/data/local/tmp/a.apk"}, "pm", "", "install", "",
         {"-t", "-g", "-r", "/data/local/tmp/a.apk"}, CommandEffect::install},
        {"pm uninstall --user", {"shell", "pm", "uninstall", "--user", "0", "com.a"}, "pm", "", "uninstall", "0", {"com.a"},
         CommandEffect::removal},
        {"pm list packages", {"shell", "pm", "list", "packages"}, "pm", "", "list", "", {"packages"}, CommandEffect::read},
        {"pm list packages -3", {"shell", "pm", "list", "packages", "-3"}, "pm", "", "list", "", {"packages", "-3"},
         CommandEffect::kept_read},
        {"pm path", {"shell", "pm", "path", "com.a"}, "pm", "", "path", "", {"com.a"}, CommandEffect::kept_read},
        // settings
        {"settings get", {"shell", "settings", "get", "secure", "x"}, "settings", "", "get", "", {"secure", "x"},
         CommandEffect::kept_read},
        {"settings list", {"shell", "settings", "list", "global"}, "settings", "", "list", "", {"global"},
         CommandEffect::kept_read},
        {"settings --user N list", {"shell", "settings", "--user", "0", "list", "secure"}, "settings", "", "list", "0",
         {"secure"}, CommandEffect::read},
        {"settings put", {"shell", "settings", "put", "global", "x", "1"}, "settings", "", "put", "", {"global", "x", "1"},
         CommandEffect::write, ChangeSubject{SubjectKind::setting, "global", "x", "", ""}},
        {"settings delete", {"shell", "settings", "delete", "secure", "x"}, "settings", "", "delete", "", {"secure", "x"},
         CommandEffect::write, ChangeSubject{SubjectKind::setting, "secure", "x", "", ""}},
        // Wi-Fi's switch, kept in the global setting wifi_on
        {"svc wifi enable", {"shell", "svc", "wifi", "enable"}, "svc", "", "wifi", "", {"enable"}, CommandEffect::write,
         WIFI_ON},
        {"svc wifi disable", {"shell", "svc", "wifi", "disable"}, "svc", "", "wifi", "", {"disable"}, CommandEffect::write,
         WIFI_ON},
        // not forms the program sends
        {"one word after shell", {"shell", "pm list packages"}, "pm list packages", "", "", "", {}, CommandEffect::other},
        {"nothing", {}, "", "", "", "", {}, CommandEffect::other},
    };
    return table;
}

class UnitCommandForms : public testing::TestWithParam<Form> {};

TEST_P(UnitCommandForms, ClassifyNamesToolVerbUserOperandsEffectAndSubject) {
    const Form& form = GetParam();
    const installer::UnitCommandForm got = installer::classify(form.words);
    EXPECT_EQ(got.tool, form.tool);
    EXPECT_EQ(got.service, form.service);
    EXPECT_EQ(got.verb, form.verb);
    EXPECT_EQ(got.user, form.user);
    EXPECT_EQ(got.operands, form.operands);
    EXPECT_EQ(got.effect, form.effect);
    EXPECT_EQ(got.subject, form.subject);
}

INSTANTIATE_TEST_SUITE_P(EveryFormSent, UnitCommandForms, testing::ValuesIn(forms()),
                         [](const testing::TestParamInfo<Form>& info) {
                             std::string name;
                             for (const char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(SubjectKindNames, EachKindHasOneJsonNameThatReadsBack) {
    for (const SubjectKind kind : {SubjectKind::setting, SubjectKind::appop, SubjectKind::permission,
                                   SubjectKind::deviceidle}) {
        const auto name = installer::json_name(kind);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(installer::subject_kind_named(name), kind) << name;
    }
    EXPECT_EQ(installer::json_name(SubjectKind::appop), "appop");
    EXPECT_EQ(installer::subject_kind_named("settings"), std::nullopt);
}

}  // namespace
