// What each write changes, the read that shows the value before it, the value
// in that read's answer (in the forms Android prints) and the write that puts
// it back.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/changes/change_log.h"

namespace {

using installer::ChangeSubject;
using Words = std::vector<std::string>;

TEST(ChangeLogTest, WritesNameWhatTheyChangeAndTheReadThatShowsIt) {
    struct Case {
        Words write;
        std::optional<ChangeSubject> subject;
        Words read;
    };
    const std::vector<Case> cases = {
        {{"shell", "settings", "put", "secure", "location_mode", "3"},
         ChangeSubject{installer::SubjectKind::setting, "secure", "location_mode", "", ""},
         {"shell", "settings", "list", "secure"}},
        {{"shell", "settings", "delete", "global", "x"}, ChangeSubject{installer::SubjectKind::setting, "global", "x", "", ""},
         {"shell", "settings", "list", "global"}},
        {{"shell", "appops", "set", "--user", "0", "com.a", "WIFI_SCAN", "ignore"},
         ChangeSubject{installer::SubjectKind::appop, "", "WIFI_SCAN", "com.a", "0"},
         {"shell", "appops", "get", "--user", "0", "com.a"}},
        {{"shell", "cmd", "appops", "set", "com.a", "RUN_IN_BACKGROUND", "allow"},
         ChangeSubject{installer::SubjectKind::appop, "", "RUN_IN_BACKGROUND", "com.a", ""},
         {"shell", "appops", "get", "com.a"}},
        {{"shell", "pm", "revoke", "com.a", "android.permission.ACCESS_WIFI_STATE"},
         ChangeSubject{installer::SubjectKind::permission, "", "android.permission.ACCESS_WIFI_STATE", "com.a", ""},
         {"shell", "dumpsys", "package", "com.a"}},
        {{"shell", "cmd", "notification", "allow_listener", "com.a/.L", "0"},
         ChangeSubject{installer::SubjectKind::setting, "secure", "enabled_notification_listeners", "", ""},
         {"shell", "settings", "list", "secure"}},
        {{"shell", "cmd", "deviceidle", "whitelist", "+com.a"}, ChangeSubject{installer::SubjectKind::deviceidle, "", "whitelist", "com.a", ""},
         {"shell", "cmd", "deviceidle", "whitelist"}},
        // The vendor's power whitelist is the device-idle user whitelist.
        {{"shell", "cmd", "power", "whitelist-add", "com.a"}, ChangeSubject{installer::SubjectKind::deviceidle, "", "whitelist", "com.a", ""},
         {"shell", "cmd", "deviceidle", "whitelist"}},
        // Switching Wi-Fi changes the setting where the unit keeps the switch.
        {{"shell", "svc", "wifi", "enable"}, ChangeSubject{installer::SubjectKind::setting, "global", "wifi_on", "", ""},
         {"shell", "settings", "list", "global"}},
        {{"shell", "cmd", "wifi", "set-wifi-enabled", "enabled"}, ChangeSubject{installer::SubjectKind::setting, "global", "wifi_on", "", ""},
         {"shell", "settings", "list", "global"}},
        // Reads, installs and starts change nothing that is put back.
        {{"shell", "settings", "get", "secure", "x"}, std::nullopt, {}},
        {{"shell", "appops", "get", "com.a", "WIFI_SCAN"}, std::nullopt, {}},
        {{"shell", "pm", "install", "-r", "/data/local/tmp/a.apk"}, std::nullopt, {}},
        {{"shell", "am", "start", "-n", "com.a/.Main"}, std::nullopt, {}},
        {{"shell", "cmd", "deviceidle", "whitelist"}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write[1] + " " + c.write[2]);
        const auto subject = installer::subject_of_write(c.write);
        ASSERT_EQ(subject.has_value(), c.subject.has_value());
        if (!subject) continue;
        EXPECT_EQ(*subject, *c.subject);
        EXPECT_EQ(installer::value_read_words(*subject), c.read);
    }
}

// The answers as Android prints them: "settings list" (SettingsService:
// "NAME=VALUE" a line, an unset name not listed), "appops get PKG"
// (AppOpsService: "OP: MODE; time=..." a line, "Uid mode: OP: MODE", or "No
// operations." when none is set), the package report's
// permission lines (Settings.dumpPackageLPr: "NAME: granted=BOOL, flags=[...]")
// and "cmd deviceidle whitelist" (DeviceIdleController: "user,PKG,UID").
TEST(ChangeLogTest, ValuesReadFromAndroidsAnswersAndTheWritesThatPutThemBack) {
    const ChangeSubject setting{installer::SubjectKind::setting, "global", "wifi_on", "", ""};
    const ChangeSubject appop{installer::SubjectKind::appop, "", "WIFI_SCAN", "com.a", "0"};
    const ChangeSubject permission{installer::SubjectKind::permission, "", "android.permission.CAMERA", "com.a", ""};
    const ChangeSubject idle{installer::SubjectKind::deviceidle, "", "whitelist", "com.a", ""};
    struct Case {
        const char* what;
        ChangeSubject subject;
        installer::CommandResult answer;
        std::optional<std::string> value;
        Words restore;
    };
    const std::string dump =
        "Packages:\n  Package [com.a] (5d1c2e0):\n    userId=10071\n    runtime permissions:\n"
        "      android.permission.CAMERA: granted=true, flags=[ USER_SENSITIVE_WHEN_GRANTED ]\n";
    const std::vector<Case> cases = {
        // Wi-Fi's switch goes back by switching Wi-Fi, which keeps the setting too.
        {"set", setting, {0, "adb_enabled=1\nwifi_on=1\nwifi_on_x=0\n", ""}, "1", {"shell", "svc", "wifi", "enable"}},
        {"unset", setting, {0, "adb_enabled=1\nwifi_on_x=0\n", ""}, "null",
         {"shell", "settings", "delete", "global", "wifi_on"}},
        {"value with =", setting, {0, "wifi_on=a=b\n", ""}, "a=b", {"shell", "settings", "put", "global", "wifi_on", "a=b"}},
        {"failed read", setting, {255, "", "Exception"}, std::nullopt, {}},
        {"mode", appop, {0, "RUN_IN_BACKGROUND: allow\nWIFI_SCAN: ignore; time=+1m2s345ms ago\n", ""}, "ignore",
         {"shell", "appops", "set", "--user", "0", "com.a", "WIFI_SCAN", "ignore"}},
        {"uid mode", appop, {0, "Uid mode: WIFI_SCAN: deny\nWIFI_SCAN: allow\n", ""}, "deny",
         {"shell", "appops", "set", "--user", "0", "com.a", "WIFI_SCAN", "deny"}},
        {"not set", appop, {0, "No operations.\n", ""}, "default",
         {"shell", "appops", "set", "--user", "0", "com.a", "WIFI_SCAN", "default"}},
        {"no such package", appop, {255, "", "Error: No UID for com.a in user 0\n"}, std::nullopt, {}},
        {"granted", permission, {0, dump, ""}, "granted", {"shell", "pm", "grant", "com.a", "android.permission.CAMERA"}},
        {"not listed", permission, {0, "Packages:\n  Package [com.a] (1):\n", ""}, "revoked",
         {"shell", "pm", "revoke", "com.a", "android.permission.CAMERA"}},
        {"no such package", permission, {0, "Dexopt state:\n", ""}, std::nullopt, {}},
        {"whitelisted", idle, {0, "system-excidle,com.android.shell,2000\nuser,com.a,10071\n", ""}, "listed",
         {"shell", "cmd", "deviceidle", "whitelist", "+com.a"}},
        {"system only", idle, {0, "system,com.a,10071\n", ""}, "not listed",
         {"shell", "cmd", "deviceidle", "whitelist", "-com.a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto value = installer::value_from_answer(c.subject, c.answer);
        EXPECT_EQ(value, c.value);
        if (value) {
            EXPECT_EQ(installer::restore_words(c.subject, *value), c.restore);
        }
    }
}

// A setting's "null" as the settings command prints it cannot tell unset
// from the text "null": it is marked unknown, and goes back as the mark says
// (only the text is put; unset, unknown and no mark are deleted).
TEST(ChangeLogTest, ANullIsMarkedAsTheUnitCannotTellAndPutBackAsTheMarkSays) {
    const ChangeSubject setting{installer::SubjectKind::setting, "secure", "x", "", ""};
    const ChangeSubject appop{installer::SubjectKind::appop, "", "WIFI_SCAN", "com.a", "0"};
    EXPECT_EQ(installer::null_meaning_read(setting, "null"), installer::NullMeaning::unknown);
    EXPECT_EQ(installer::null_meaning_read(setting, "0"), std::nullopt);
    EXPECT_EQ(installer::null_meaning_read(setting, std::nullopt), std::nullopt);
    EXPECT_EQ(installer::null_meaning_read(appop, "null"), std::nullopt);
    const std::vector<std::string> deleted = {"shell", "settings", "delete", "secure", "x"};
    struct Case {
        std::optional<installer::NullMeaning> mark;
        std::vector<std::string> restore;
    };
    for (const Case& c : {Case{std::nullopt, deleted}, Case{installer::NullMeaning::unset, deleted},
                          Case{installer::NullMeaning::unknown, deleted},
                          Case{installer::NullMeaning::text, {"shell", "settings", "put", "secure", "x", "null"}}}) {
        EXPECT_EQ(installer::restore_words(setting, "null", c.mark), c.restore);
        if (c.mark) {
            EXPECT_EQ(installer::null_meaning_named(installer::json_name(*c.mark)), c.mark);
        }
    }
    EXPECT_EQ(installer::null_meaning_named("NULL"), std::nullopt);
    // The first write's mark is the value's.
    const std::vector<std::string> put = {"shell", "settings", "put", "secure", "x", "1"};
    std::vector<installer::RecordedWrite> writes = {{put, setting, "null", true, true}, {put, setting, "1", true, true}};
    writes[0].before_null = installer::NullMeaning::unknown;
    EXPECT_EQ(installer::changed_values(writes).at(0).before_null, installer::NullMeaning::unknown);
}

TEST(ChangeLogTest, EachValueOnceWithItsFirstBeforeAndWhetherAWriteTookHold) {
    const ChangeSubject a{installer::SubjectKind::setting, "secure", "a", "", ""};
    const ChangeSubject b{installer::SubjectKind::appop, "", "X", "com.b", ""};
    const std::vector<installer::RecordedWrite> writes = {
        {{"w1"}, a, "1", true}, {{"w2"}, b, "default", false}, {{"w3"}, a, "2", true}};
    const auto values = installer::changed_values(writes);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].subject, a);
    EXPECT_EQ(values[0].before, "1");  // the first write's, not the later one's
    EXPECT_TRUE(values[0].written);
    EXPECT_EQ(values[1].subject, b);
    EXPECT_FALSE(values[1].written);  // refused: nothing to put back
}

// A value the list shows cut is not taken from it; read alone, it comes back whole.
TEST(ChangeLogTest, ASettingTheListShowsCutIsReadAlone) {
    const installer::ChangeSubject multi{installer::SubjectKind::setting, "secure", "m", "", ""};
    const installer::ChangeSubject plain{installer::SubjectKind::setting, "secure", "p", "", ""};
    const installer::CommandResult list{0, "m=line1\nline2\np=1\n", ""};
    EXPECT_EQ(installer::value_from_answer(multi, list), std::nullopt);
    EXPECT_EQ(installer::value_from_answer(plain, list), "1");
    EXPECT_EQ(installer::value_read_alone_words(multi), (std::vector<std::string>{"shell", "settings", "get", "secure", "m"}));
    EXPECT_EQ(installer::value_from_alone_answer({0, "line1\nline2\n", ""}), "line1\nline2");
    EXPECT_EQ(installer::value_from_alone_answer({0, "x\n\n", ""}), "x\n");
    EXPECT_EQ(installer::value_from_alone_answer({0, "x  \n", ""}), "x  ");
    EXPECT_EQ(installer::value_from_alone_answer({1, "", "error"}), std::nullopt);
}

}  // namespace

namespace {

// "setprop NAME VALUE" changes a property, read with "getprop NAME" (which
// prints the value and a newline, an unset property a bare newline) and put
// back with setprop; Android cannot remove a property, so one unset before
// goes back as "", which is how an unset property reads.
TEST(ChangeLogTest, PropertiesAreReadWithGetpropAndPutBackWithSetprop) {
    const Words write = {"shell", "setprop", "persist.service.wifi.ipcp", "false"};
    const auto subject = installer::subject_of_write(write);
    ASSERT_TRUE(subject.has_value());
    EXPECT_EQ(*subject, (ChangeSubject{installer::SubjectKind::property, "", "persist.service.wifi.ipcp", "", ""}));
    EXPECT_EQ(installer::classify(write).effect, installer::CommandEffect::write);
    EXPECT_EQ(installer::value_read_words(*subject), (Words{"shell", "getprop", "persist.service.wifi.ipcp"}));
    EXPECT_EQ(installer::json_name(subject->kind), "property");
    EXPECT_EQ(installer::subject_kind_named("property"), installer::SubjectKind::property);
    EXPECT_EQ(installer::written_value(*subject, write, std::string("true")), "false");
    struct Case {
        const char* what;
        installer::CommandResult answer;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {"set", {0, "true\n", ""}, "true"},
        {"unset", {0, "\n", ""}, ""},
        {"failed", {1, "", "getprop: error"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto value = installer::value_from_answer(*subject, c.answer);
        EXPECT_EQ(value, c.value);
        if (value) {
            EXPECT_EQ(installer::restore_words(*subject, *value),
                      (Words{"shell", "setprop", "persist.service.wifi.ipcp", *value}));
        }
    }
    // A property a write went through for reads as the write left it.
    const auto seen = installer::with_values(installer::value_read_words(*subject), {0, "\n", ""}, {{*subject, "false"}});
    EXPECT_EQ(seen.stdout_text, "false\n");
    // "setprop NAME" alone sets nothing.
    EXPECT_FALSE(installer::subject_of_write({"shell", "setprop", "x"}).has_value());
}

// The value before a write: the read of the namespace when it tells, else the
// setting read alone; nothing when neither tells (the write is then named as
// one that cannot be put back).
TEST(ChangeLogTest, TheValueBeforeComesFromTheListElseFromTheSettingReadAlone) {
    const ChangeSubject setting{installer::SubjectKind::setting, "secure", "location_mode", "", ""};
    const ChangeSubject appop{installer::SubjectKind::appop, "", "WIFI_SCAN", "com.a", ""};
    using Answer = std::optional<installer::CommandResult>;
    struct Case {
        const char* what;
        ChangeSubject subject;
        Answer listed;
        Answer alone;
        std::optional<std::string> before;
    };
    const std::vector<Case> cases = {
        {"the list tells", setting, installer::CommandResult{0, "location_mode=3\n", ""},
         installer::CommandResult{0, "1\n", ""}, "3"},
        {"the list tells it is unset", setting, installer::CommandResult{0, "adb_enabled=1\n", ""}, std::nullopt, "null"},
        {"the list never answered", setting, std::nullopt, installer::CommandResult{0, "1\n", ""}, "1"},
        {"the list was refused", setting, installer::CommandResult{255, "", "Exception"},
         installer::CommandResult{0, "null\n", ""}, "null"},
        {"neither answered", setting, std::nullopt, std::nullopt, std::nullopt},
        {"the single read refused", setting, std::nullopt, installer::CommandResult{255, "", "Exception"}, std::nullopt},
        {"an app-op has no read of its own", appop, std::nullopt, installer::CommandResult{0, "allow\n", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(installer::before_value(c.subject, c.listed, c.alone), c.before);
    }
    EXPECT_EQ(installer::single_read_words(setting), (Words{"shell", "settings", "get", "secure", "location_mode"}));
    EXPECT_FALSE(installer::single_read_words(appop).has_value());
    EXPECT_EQ(installer::unrecoverable_warning({"secure a", "secure b"}),
              "2 значений нельзя будет вернуть: secure a, secure b (их значение до прогона не прочитано)");
}

// Each outcome of a write, and its one name in the reports.
TEST(ChangeLogTest, EachWriteOutcomeHasOneName) {
    const ChangeSubject a{installer::SubjectKind::setting, "secure", "a", "", ""};
    struct Case {
        bool ok;
        bool answered;
        bool expected;
        installer::WriteOutcome outcome;
        const char* name;
    };
    const std::vector<Case> cases = {
        {true, true, false, installer::WriteOutcome::done, "done"},
        {false, true, true, installer::WriteOutcome::refused, "refused"},
        {false, true, false, installer::WriteOutcome::failed, "failed"},
        {false, false, false, installer::WriteOutcome::unknown, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installer::RecordedWrite write{{"shell", "settings", "put", "secure", "a", "1"}, a, "0", c.ok, c.answered};
        write.expected = c.expected;
        EXPECT_EQ(installer::write_outcome(write), c.outcome);
        EXPECT_EQ(installer::json_name(c.outcome), c.name);
    }
}

}  // namespace
