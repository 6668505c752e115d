// Android's refusals of the program's writes as rules over what was read:
// which grant, app-op, listener and service command the unit refuses, why
// (the reason and the words the plan shows) and whether the refusal is one the
// unit is expected to give; and the same kinds read out of the unit's own
// answers, in the texts its shell commands print.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/changes/change_log.h"
#include "installer/changes/refusal_rules.h"
#include "tests/support/case_name.h"

namespace {

using installer::AppopFacts;
using installer::GrantFacts;
using installer::ListenerFacts;
using installer::Refusal;
using installer::RefusalReason;
using pellaro_test::PrintTo;

struct Expected {
    std::optional<RefusalReason> reason;  // none: the write goes through
    std::string words = {};
};

void expect_refusal(const std::optional<Refusal>& got, const Expected& expected, const std::string& name) {
    ASSERT_EQ(got.has_value(), expected.reason.has_value()) << name;
    if (!got) return;
    EXPECT_EQ(got->reason, *expected.reason) << name;
    EXPECT_EQ(installer::refusal_words(*got), expected.words) << name;
}

GrantFacts installed_app(std::optional<std::string> protection, bool runtime_listed, bool requested = true) {
    GrantFacts facts;
    facts.package = "com.a";
    facts.installed = true;
    facts.protection = std::move(protection);
    facts.runtime_listed = runtime_listed;
    facts.requested = requested;
    return facts;
}

TEST(GrantRefusal, OnlyARuntimeOrDevelopmentPermissionTheAppAsksForChanges) {
    struct Case {
        std::string name;
        GrantFacts facts;
        Expected expected;
    };
    GrantFacts no_operands;
    no_operands.operands = false;
    GrantFacts absent;
    absent.package = "com.a";
    const std::vector<Case> cases = {
        {"dangerous", installed_app("dangerous", false), {}},
        {"dangerous with flags", installed_app("dangerous|instant", false), {}},
        {"listed as runtime, defined as signature", installed_app("signature", true), {}},
        {"listed as runtime, not defined", installed_app(std::nullopt, true), {}},
        {"development flag", installed_app("signature|development", false), {}},
        {"signature", installed_app("signature", false),
         {RefusalReason::not_changeable, "не runtime-разрешение (signature): даётся при установке или системным приложениям"}},
        {"normal", installed_app("normal", false),
         {RefusalReason::not_changeable, "не runtime-разрешение (normal): даётся при установке или системным приложениям"}},
        {"signature with other flags", installed_app("signature|privileged|appop", false),
         {RefusalReason::not_changeable,
          "не runtime-разрешение (signature|privileged|appop): даётся при установке или системным приложениям"}},
        {"not requested", installed_app("dangerous", false, false),
         {RefusalReason::not_requested, "приложение его не запрашивает"}},
        {"not defined", installed_app(std::nullopt, false),
         {RefusalReason::permission_undefined, "разрешение не определено в этой версии Android"}},
        {"not installed", absent, {RefusalReason::not_installed, "приложение com.a не установлено"}},
        {"no operands", no_operands, {RefusalReason::grant_incomplete, "команда без пакета или разрешения"}},
    };
    for (const auto& c : cases) expect_refusal(installer::grant_refusal(c.facts), c.expected, c.name);
}

AppopFacts appop(std::string op, std::string mode) {
    AppopFacts facts;
    facts.package = "com.a";
    facts.op = std::move(op);
    facts.mode = std::move(mode);
    facts.installed = true;
    return facts;
}

TEST(AppopRefusal, TheServiceTheFormTheOpThePackageAndTheModeAreCheckedInThatOrder) {
    struct Case {
        std::string name;
        AppopFacts facts;
        Expected expected;
    };
    std::vector<Case> cases = {
        {"allowed", appop("WIFI_SCAN", "allow"), {}},
        {"every mode Android knows", appop("WIFI_SCAN", "foreground"), {}},
        {"unknown mode", appop("WIFI_SCAN", "always"), {RefusalReason::mode_unknown, "неизвестный режим always"}},
    };
    AppopFacts op_unknown = appop("MANAGE_MEDIA", "allow");
    op_unknown.op_known = false;
    op_unknown.installed = false;  // the op is checked first
    cases.push_back({"op the release lacks", op_unknown,
                     {RefusalReason::op_unknown, "операции MANAGE_MEDIA нет в этой версии Android"}});
    AppopFacts absent = appop("WIFI_SCAN", "allow");
    absent.installed = false;
    cases.push_back({"not installed", absent, {RefusalReason::not_installed, "приложение com.a не установлено"}});
    AppopFacts user_form = appop("WIFI_SCAN", "allow");
    user_form.names_user = true;
    user_form.user_form_known = false;
    user_form.op_known = false;
    cases.push_back({"--user unknown", user_form,
                     {RefusalReason::user_form_unknown, "appops на этом ГУ не знает параметра --user"}});
    AppopFacts user_known = appop("WIFI_SCAN", "allow");
    user_known.names_user = true;
    cases.push_back({"--user known", user_known, {}});
    AppopFacts without_user = appop("WIFI_SCAN", "allow");
    without_user.user_form_known = false;  // says nothing without "--user"
    cases.push_back({"no --user on a release without the form", without_user, {}});
    AppopFacts no_operands = appop("", "");
    no_operands.operands = false;
    cases.push_back({"no operands", no_operands,
                     {RefusalReason::appop_incomplete, "команда без пакета, операции или режима"}});
    AppopFacts no_service = appop("WIFI_SCAN", "allow");
    no_service.through_cmd = true;
    no_service.service_runs = false;
    no_service.operands = false;
    cases.push_back({"cmd without the service", no_service,
                     {RefusalReason::no_appops_service, "на ГУ нет службы appops для cmd"}});
    AppopFacts shell_tool = appop("WIFI_SCAN", "allow");
    shell_tool.service_runs = false;  // the appops tool needs no service of cmd
    cases.push_back({"appops tool without cmd's service", shell_tool, {}});
    for (const auto& c : cases) expect_refusal(installer::appop_refusal(c.facts), c.expected, c.name);
}

TEST(ListenerRefusal, TheComponentComesFirstAndTheUserIsANumber) {
    struct Case {
        std::string name;
        ListenerFacts facts;
        Expected expected;
    };
    const std::string first = "служба уведомлений ждёт имя компонента первым";
    const std::vector<Case> cases = {
        {"component", {true, "com.a/.L", ""}, {}},
        {"component and user", {true, "com.a/.L", "0"}, {}},
        {"--user first", {true, "--user", "0"}, {RefusalReason::listener_not_component, first}},
        {"no class", {true, "com.a/", ""}, {RefusalReason::listener_not_component, first}},
        {"no package", {true, "/.L", ""}, {RefusalReason::listener_not_component, first}},
        {"user not a number", {true, "com.a/.L", "x0"}, {RefusalReason::user_not_number, "номер пользователя не число"}},
        {"no service", {false, "com.a/.L", ""}, {RefusalReason::no_service, "на ГУ нет службы notification"}},
    };
    for (const auto& c : cases) expect_refusal(installer::listener_refusal(c.facts), c.expected, c.name);
    expect_refusal(installer::service_refusal("power", false), {RefusalReason::no_service, "на ГУ нет службы power"},
                   "cmd power");
    expect_refusal(installer::service_refusal("power", true), {}, "cmd power running");
}

TEST(RefusalExpected, WhatDoesNotExistOrCannotChangeOnTheBuildIsExpectedTheRestIsNot) {
    for (const RefusalReason reason :
         {RefusalReason::permission_undefined, RefusalReason::not_requested, RefusalReason::not_changeable,
          RefusalReason::user_form_unknown, RefusalReason::op_unknown, RefusalReason::listener_not_component,
          RefusalReason::command_unknown}) {
        EXPECT_TRUE(installer::is_expected(reason)) << installer::refusal_words({reason});
    }
    for (const RefusalReason reason :
         {RefusalReason::grant_incomplete, RefusalReason::appop_incomplete, RefusalReason::not_installed, RefusalReason::no_appops_service,
          RefusalReason::mode_unknown, RefusalReason::no_service, RefusalReason::user_not_number}) {
        EXPECT_FALSE(installer::is_expected(reason)) << installer::refusal_words({reason});
    }
}

// The unit's own answers, as its shell commands print them (an exception's
// report as Android 9-10 and 11+ begin it, an error line).
TEST(RefusalKindOfTheUnitsAnswer, EachMarkNamesItsKindAndOtherRefusalsAreNotExpected) {
    struct Case {
        std::string name;
        installer::CommandResult answer;
        std::optional<RefusalReason> kind;
        std::optional<bool> expected = std::nullopt;  // none: expected when a kind is named
    };
    const std::vector<Case> cases = {
        {"not changeable",
         {255, "", "\nException occurred while executing:\njava.lang.SecurityException: Permission "
                   "android.permission.DUMP requested by com.a is not a changeable permission type\n"},
         RefusalReason::not_changeable},
        {"cannot be granted", {255, "", "java.lang.SecurityException: Permission X cannot be granted\n"},
         RefusalReason::not_changeable},
        {"unknown permission",
         {255, "", "\nException occurred while executing 'grant':\njava.lang.IllegalArgumentException: Unknown "
                   "permission: android.permission.BLUETOOTH_SCAN\n"},
         RefusalReason::permission_undefined},
        {"not requested",
         {255, "", "java.lang.SecurityException: Package com.a has not requested permission android.permission.CAMERA\n"},
         RefusalReason::not_requested},
        {"unknown op", {255, "", "Error: Unknown operation string: MANAGE_MEDIA\n"}, RefusalReason::op_unknown},
        {"unknown --user", {255, "", "Error: Unknown option: --user\n"}, RefusalReason::user_form_unknown},
        {"invalid listener on standard output", {255, "Invalid listener - must be a ComponentName\n", ""},
         RefusalReason::listener_not_component},
        {"unknown package",
         {255, "", "\nException occurred while executing:\njava.lang.IllegalArgumentException: Unknown package: com.a\n"},
         std::nullopt},
        {"no uid", {255, "", "Error: No UID for com.a in user 0\n"}, std::nullopt},
        {"no service", {20, "", "cmd: Can't find service: appops\n"}, RefusalReason::no_service, false},
        {"bad user number",
         {255, "", "java.lang.NumberFormatException: For input string: \"x0\"\n"}, std::nullopt},
        {"unknown option other than --user", {255, "", "Error: Unknown option: -x\n"}, std::nullopt},
        // Android's power service has no whitelist command.
        {"unknown command", {255, "Unknown command: whitelist-add\n", ""}, RefusalReason::command_unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer::refusal_kind_of(c.answer), c.kind) << c.name;
        EXPECT_EQ(installer::is_expected_refusal(c.answer), c.expected.value_or(c.kind.has_value())) << c.name;
    }
}

// The release's API level tells what the build lacks from what the release
// never had. Each row names where AOSP's AppOpsManager (frameworks/base,
// core/java/android/app/AppOpsManager.java, sOpNames) shows the op first.
TEST(RefusalClass, AnOpOrServiceTheReleaseHasIsWhatTheBuildLacks) {
    using installer::RefusalClass;
    struct Case {
        std::string name;
        Refusal refusal;
        std::optional<int> sdk;
        RefusalClass expected;
    };
    const std::vector<Case> cases = {
        // Android 7.0 sOpNames: op 10 WIFI_SCAN.
        {"WIFI_SCAN on Android 9", {RefusalReason::op_unknown, "WIFI_SCAN"}, 28, RefusalClass::build_lacks},
        // Android 10 sOpNames: op 70 RUN_ANY_IN_BACKGROUND, added in Android 9.
        {"RUN_ANY_IN_BACKGROUND on Android 9", {RefusalReason::op_unknown, "RUN_ANY_IN_BACKGROUND"}, 28,
         RefusalClass::build_lacks},
        {"RUN_ANY_IN_BACKGROUND on Android 8.1", {RefusalReason::op_unknown, "RUN_ANY_IN_BACKGROUND"}, 27,
         RefusalClass::expected},
        // Android 10 sOpNames: op 71 CHANGE_WIFI_STATE, added in Android 9.
        {"CHANGE_WIFI_STATE on Android 12", {RefusalReason::op_unknown, "CHANGE_WIFI_STATE"}, 31,
         RefusalClass::build_lacks},
        // Android 11: op 92 MANAGE_EXTERNAL_STORAGE; Android 10 (ops 0-90) has none.
        {"MANAGE_EXTERNAL_STORAGE on Android 10", {RefusalReason::op_unknown, "MANAGE_EXTERNAL_STORAGE"}, 29,
         RefusalClass::expected},
        {"MANAGE_EXTERNAL_STORAGE on Android 11", {RefusalReason::op_unknown, "MANAGE_EXTERNAL_STORAGE"}, 30,
         RefusalClass::build_lacks},
        // Android 12: op 107 SCHEDULE_EXACT_ALARM.
        {"SCHEDULE_EXACT_ALARM on Android 11", {RefusalReason::op_unknown, "SCHEDULE_EXACT_ALARM"}, 30,
         RefusalClass::expected},
        {"SCHEDULE_EXACT_ALARM on Android 12", {RefusalReason::op_unknown, "SCHEDULE_EXACT_ALARM"}, 31,
         RefusalClass::build_lacks},
        // Android 7.0 and 10 name op 61 TURN_ON_SCREEN; TURN_SCREEN_ON is Android 13's name.
        {"TURN_SCREEN_ON on Android 12", {RefusalReason::op_unknown, "TURN_SCREEN_ON"}, 31, RefusalClass::expected},
        // No release's sOpNames has it.
        {"an op no release names", {RefusalReason::op_unknown, "READ_LOGS"}, 31, RefusalClass::expected},
        {"the release not read", {RefusalReason::op_unknown, "WIFI_SCAN"}, std::nullopt, RefusalClass::expected},
        {"no notification service", {RefusalReason::no_service, "notification"}, 28, RefusalClass::build_lacks},
        {"no notification service, release not read", {RefusalReason::no_service, "notification"}, std::nullopt,
         RefusalClass::unexpected},
        {"no power service", {RefusalReason::no_service, "power"}, 30, RefusalClass::unexpected},
        {"a command the release lacks", {RefusalReason::command_unknown, "power"}, 30, RefusalClass::expected},
        {"not installed", {RefusalReason::not_installed, "com.a"}, 30, RefusalClass::unexpected},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::refusal_class(c.refusal, c.sdk), c.expected) << c.name;
}

// The refused write says what was refused: the op of each form of "appops
// set", the service of "cmd SERVICE".
TEST(RefusalOfWrite, TheOpOrTheServiceComesFromTheWordsOfEachForm) {
    struct Case {
        std::string name;
        RefusalReason reason;
        std::vector<std::string> words;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"appops", RefusalReason::op_unknown, {"shell", "appops", "set", "com.a", "WIFI_SCAN", "ignore"}, "WIFI_SCAN"},
        {"appops --user", RefusalReason::op_unknown,
         {"shell", "appops", "set", "--user", "0", "com.a", "CHANGE_WIFI_STATE", "ignore"}, "CHANGE_WIFI_STATE"},
        {"cmd appops", RefusalReason::op_unknown, {"shell", "cmd", "appops", "set", "com.a", "WIFI_SCAN", "allow"},
         "WIFI_SCAN"},
        {"cmd notification", RefusalReason::no_service,
         {"shell", "cmd", "notification", "allow_listener", "com.a/.L", "0"}, "notification"},
        {"cmd power", RefusalReason::command_unknown, {"shell", "cmd", "power", "whitelist-add", "com.a"}, "power"},
        {"a grant", RefusalReason::not_requested, {"shell", "pm", "grant", "com.a", "android.permission.CAMERA"}, ""},
    };
    for (const auto& c : cases) {
        const Refusal refusal = installer::refusal_of_write(c.reason, c.words);
        EXPECT_EQ(refusal.reason, c.reason) << c.name;
        EXPECT_EQ(refusal.detail, c.detail) << c.name;
    }
}

// What a refusal of the build costs names what is left undone.
TEST(LackingCost, TheWifiOpsCostTheLockdownTheNotificationServiceTheListenersCmd) {
    struct Case {
        std::string name;
        Refusal refusal;
        std::string cost;
    };
    const std::vector<Case> cases = {
        {"WIFI_SCAN", {RefusalReason::op_unknown, "WIFI_SCAN"}, "права на Wi‑Fi не закрыть для других приложений"},
        {"CHANGE_WIFI_STATE", {RefusalReason::op_unknown, "CHANGE_WIFI_STATE"},
         "права на Wi‑Fi не закрыть для других приложений"},
        {"another op", {RefusalReason::op_unknown, "RUN_ANY_IN_BACKGROUND"},
         "режим app-op RUN_ANY_IN_BACKGROUND не задать"},
        {"notification", {RefusalReason::no_service, "notification"},
         "слушатель уведомлений не разрешить через cmd (только списком в settings)"},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::lacking_cost(c.refusal), c.cost) << c.name;
}

TEST(SdkLevel, OnlyAWholeNumberIsALevel) {
    struct Case {
        std::string name;
        std::string printed;
        std::optional<int> level;
    };
    const std::vector<Case> cases = {
        {"with its line break", "30\n", 30}, {"bare", "28", 28},     {"empty", "", std::nullopt},
        {"not a number", "S\n", std::nullopt}, {"trailing text", "30 beta\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::sdk_level(c.printed), c.level) << c.name;
}

}  // namespace
