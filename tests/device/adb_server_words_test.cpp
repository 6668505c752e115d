// adb's own words about its server, as its client prints them before it does
// what it was asked. Each row names where its form comes from in AOSP's adb
// client: adb_client.cpp (__adb_check_server_version, adb_status,
// _adb_connect, adb_kill_server; adb_client.c before 2015) and adb.cpp
// (launch_server); the forms of older clients printed to standard output.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/device/adb_server_notice.h"
#include "installer/device/adb_server_words.h"
#include "tests/support/case_name.h"

namespace installer {
namespace {

using pellaro_test::PrintTo;

// Feeds captured texts to the readers behind the server notices and compares what they make of
// them: events from a run's two output streams, the version in a client's own text, the version in
// a server's framed reply and the port from a variable. Tables of cases drive these readers, with
// an empty optional standing for input that must be refused or a number that was not given. The
// last two tests take ready-made events and check the advice built from them and how long an event
// still counts as the cause of a lost unit.
struct Expected {
    AdbServerKind kind;
    std::optional<int> server = std::nullopt;
    std::optional<int> client = std::nullopt;
};

// The two streams are kept apart because the same sentence can count on one and not on the other.
// The events are listed in the order in which their lines appear.
struct WordsCase {
    const char* name;
    const char* source;  // where the form comes from
    std::string out;
    std::string err;
    std::vector<Expected> events;
};

class AdbServerWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(AdbServerWordsTest, ReadsAdbsOwnWords) {
    const auto& c = GetParam();
    const auto events = read_adb_server_words(c.out, c.err);
    // A wrong count must stop the test here, since the loop indexes the expected events by the
    // position of the actual ones.
    ASSERT_EQ(events.size(), c.events.size()) << c.source;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, c.events[i].kind) << c.source << ", event " << i;
        // Both sides are optionals, so a row without numbers also checks that the reader reports
        // none.
        EXPECT_EQ(events[i].server_version, c.events[i].server) << c.source;
        EXPECT_EQ(events[i].client_version, c.events[i].client) << c.source;
        EXPECT_FALSE(events[i].line.empty());
    }
}

// Short names keep the rows readable: {clash, 39, 41} is a clash with the server's version first
// and the client's second, and {restarted} leaves both versions unset.
constexpr auto clash = AdbServerKind::version_clash;
constexpr auto restarted = AdbServerKind::server_restarted;
constexpr auto not_started = AdbServerKind::could_not_start;
constexpr auto not_reached = AdbServerKind::could_not_reach;

// Events mostly follow lines, not incidents: PortHeldByAnother has five lines and gives five
// events, three of them not_started. The exception is a "not running" line followed by "started
// successfully", which together give one restart. CheckServerVersionFailed holds two telling
// phrases on one line and still gives one event. On standard output the words count when they come
// before the answer, as in ClashOnStandardOutput; after a package line, as in
// UnitAnswerMentioningAdb, the same sentence belongs to the unit and gives nothing.
INSTANTIATE_TEST_SUITE_P(
    ClientForms, AdbServerWordsTest,
    testing::Values(
        WordsCase{"ClashThenRestart",
                  "adb_client.cpp __adb_check_server_version: fprintf(stderr, \"adb server version (%d) doesn't match "
                  "this client (%d); killing...\"), then goto start_server: \"* daemon started successfully\"",
                  "List of devices attached\n\n",
                  "adb server version (39) doesn't match this client (41); killing...\n* daemon started successfully\n",
                  {{clash, 39, 41}, {restarted}}},
        WordsCase{"ClashOnStandardOutput",
                  "adb_client.cpp of 2015-2016: printf(\"adb server version (%d) doesn't match this client (%d); "
                  "killing...\")",
                  "adb server version (36) doesn't match this client (32); killing...\r\n* daemon started "
                  "successfully *\r\nList of devices attached\r\n",
                  "", {{clash, 36, 32}, {restarted}}},
        WordsCase{"OutOfDateOldForm",
                  "adb_client.c before 2015: printf(\"adb server is out of date.  killing...\") on standard output",
                  "adb server is out of date.  killing...\n* daemon started successfully *\n", "",
                  {{clash}, {restarted}}},
        WordsCase{"DaemonNotRunningModern",
                  "adb_client.cpp: \"* daemon not running; starting now at %s\" and \"* daemon started successfully\"",
                  "", "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n", {{restarted}}},
        WordsCase{"DaemonNotRunningOldOnStdout",
                  "adb_client.c: fprintf(stdout, \"* daemon not running. starting it now on port %d *\"), "
                  "\"* daemon started successfully *\"",
                  "* daemon not running. starting it now on port 5037 *\n* daemon started successfully *\nemulator-5554\t"
                  "device\n",
                  "", {{restarted}}},
        WordsCase{"PortHeldByAnother",
                  "server: \"could not install *smartsocket* listener\"; adb.cpp launch_server: \"could not read ok from "
                  "ADB Server\"; adb_client.cpp: \"* failed to start daemon\", adb_command: \"error: cannot connect to "
                  "daemon\"",
                  "",
                  "adb server version (32) doesn't match this client (36); killing...\nerror: could not install "
                  "*smartsocket* listener: cannot bind to 127.0.0.1:5037: Only one usage of each socket address is "
                  "normally permitted. (10048)\ncould not read ok from ADB Server\n* failed to start daemon *\nerror: "
                  "cannot connect to daemon\n",
                  {{clash, 32, 36}, {not_started}, {not_started}, {not_started}, {not_reached}}},
        WordsCase{"NoAckOldForm", "adb.c launch_server before 2015: \"ADB server didn't ACK\", \"* failed to start daemon *\"",
                  "", "ADB server didn't ACK\n* failed to start daemon *\nerror: unknown host service\n",
                  {{not_started}, {not_started}}},
        WordsCase{"RemoteHost", "adb_client.cpp: \"* cannot start server on remote host\"", "",
                  "* cannot start server on remote host\nerror: cannot connect to daemon at tcp:10.0.0.2:5037: "
                  "Connection refused\n",
                  {{not_started}, {not_reached}}},
        WordsCase{"CheckServerVersionFailed",
                  "a Windows client's \"failed to check server version: %s\" (a user's capture) with adb_client.cpp's \"cannot connect to daemon\"", "",
                  "adb.exe: failed to check server version: cannot connect to daemon\n", {{not_reached}}},
        WordsCase{"ProtocolFault", "adb_client.cpp adb_status: \"protocol fault (couldn't read status)\"", "",
                  "error: protocol fault (couldn't read status): Connection reset by peer\n", {{not_reached}}},
        WordsCase{"StillNotRunning", "adb_client.cpp adb_connect: \"* daemon still not running\"", "",
                  "* daemon still not running\nerror: cannot connect to daemon\n", {{not_reached}, {not_reached}}},
        WordsCase{"KillFoundNoServer", "adb_client.cpp adb_kill_server: \"cannot connect to daemon at %s: %s\"", "",
                  "cannot connect to daemon at tcp:5037: Connection refused\n", {{not_reached}}},
        // The unit's own answers: nothing of adb's.
        WordsCase{"UnitAnswerMentioningAdb", "a unit's stdout that merely mentions the server",
                  "package:com.example\nadb server version (1) doesn't match this client (2); killing...\n", "", {}},
        WordsCase{"DeviceNotFound", "adb_client.cpp: \"error: device '%s' not found\" (the unit, not the server)", "",
                  "error: device '127.0.0.1:5555' not found\n", {}},
        WordsCase{"Empty", "a quiet run", "", "", {}}),
    [](const testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

// Serves two tables: the text is a client's version output in the first and a server's raw reply
// in the second. No version means that the text must be refused.
struct ServerVersionCase {
    const char* name;
    std::string text;
    std::optional<int> version;
};

class ClientVersionTest : public testing::TestWithParam<ServerVersionCase> {};

// The version compared with the server's is the last part of the "1.0.41" on the Android Debug
// Bridge line, so 41 is expected and the release number 29.0.6 on the next line must not be taken.
TEST_P(ClientVersionTest, ReadsTheServerVersionOfTheClient) {
    EXPECT_EQ(client_server_version(GetParam().text), GetParam().version);
}

// NotAdb has a well-formed number after another program's name, and NoNumber has the right name
// with nothing after the last dot; both must give no version and not zero.
INSTANTIATE_TEST_SUITE_P(
    VersionLines, ClientVersionTest,
    testing::Values(ServerVersionCase{"Debian", "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as /usr/lib/android-sdk/platform-tools/adb\n", 41},
                    ServerVersionCase{"Old", "Android Debug Bridge version 1.0.32\r\nRevision 09a0d98bebce-android\r\n", 32},
                    ServerVersionCase{"NotAdb", "aapt 2.19\n", std::nullopt},
                    ServerVersionCase{"NoNumber", "Android Debug Bridge version 1.0.\n", std::nullopt},
                    ServerVersionCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<ServerVersionCase>& info) { return std::string(info.param.name); });

class ServerReplyTest : public testing::TestWithParam<ServerVersionCase> {};

// The server answers host:version with OKAY and its version in four hex
// digits (adb.cpp: SendOkay(reply_fd, StringPrintf("%04x", ADB_SERVER_VERSION)),
// framed by its length, "0004").
TEST_P(ServerReplyTest, ReadsTheFramedVersion) {
    // The digits are hexadecimal: 0029 is 2 * 16 + 9 = 41, the same number that the client's own
    // text gives in decimal, so the two can be compared directly.
    EXPECT_EQ(read_server_version_reply(GetParam().text), GetParam().version);
}

// Cut announces four digits and brings three. WrongLength is consistent in itself, three announced
// and three present, but is still refused because the version has to be four digits long.
// UpperCase shows that 001F is read as 31 whatever the case of the letters.
INSTANTIATE_TEST_SUITE_P(
    Replies, ServerReplyTest,
    testing::Values(ServerVersionCase{"Current", "OKAY00040029", 41}, ServerVersionCase{"Older", "OKAY00040027", 39},
                    ServerVersionCase{"UpperCase", "OKAY0004001F", 31},
                    ServerVersionCase{"Refused", "FAIL0014unknown host service", std::nullopt},
                    ServerVersionCase{"Cut", "OKAY0004002", std::nullopt}, ServerVersionCase{"WrongLength", "OKAY0003029", std::nullopt},
                    ServerVersionCase{"NotHex", "OKAY000400zz", std::nullopt}, ServerVersionCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<ServerVersionCase>& info) { return std::string(info.param.name); });

// The variable is optional so that an unset one can be told from one set to an empty text, and the
// port is optional so that a bad value is reported and not replaced by the default.
struct PortCase {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::uint16_t> port;
};

class ServerPortTest : public testing::TestWithParam<PortCase> {};

// The default 5037 stands in only for an unset or empty variable; a value that is present but
// unusable gives no port.
TEST_P(ServerPortTest, ReadsTheVariableAsAdbDoes) { EXPECT_EQ(adb_server_port(GetParam().variable), GetParam().port); }

// The accepted range is 1 to 65535. 65536 would wrap to 0 in sixteen bits, so the range has to be
// checked before the value is narrowed, and 50x must not pass as 50.
INSTANTIATE_TEST_SUITE_P(
    Variables, ServerPortTest,
    testing::Values(PortCase{"Unset", std::nullopt, 5037}, PortCase{"Empty", std::string(), 5037},
                    PortCase{"Private", std::string("15037"), 15037}, PortCase{"Highest", std::string("65535"), 65535},
                    PortCase{"Zero", std::string("0"), std::nullopt}, PortCase{"TooHigh", std::string("65536"), std::nullopt},
                    PortCase{"Words", std::string("50x"), std::nullopt}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

// The event is built by hand, so the advice is checked apart from the reading of adb's words. The
// remedy is compared through other_adb_remedy(), which lets its wording change in one place.
TEST(AdbServerAdvice, NamesBothVersionsAndWhatToDo) {
    const std::string advice = adb_server_advice({AdbServerKind::version_clash, 39, 41, "line"});
    EXPECT_NE(advice.find("сервер adb версии 39, а у adb комплекта версия 41"), std::string::npos) << advice;
    EXPECT_NE(advice.find("adb другой программы"), std::string::npos) << advice;
    EXPECT_NE(advice.find(other_adb_remedy()), std::string::npos) << advice;
    // Without the numbers (the old form) no number is made up.
    const std::string old = adb_server_advice({AdbServerKind::version_clash, std::nullopt, std::nullopt, "line"});
    // A missing version printed as a number would most likely show up as 0, so that text must be
    // absent and the general wording about another version must stand in its place.
    EXPECT_EQ(old.find("версии 0"), std::string::npos) << old;
    EXPECT_NE(old.find("другой версии"), std::string::npos) << old;
}

// The distance between runs and last_run decides. With the words seen in run 7, the cause holds at
// run 7 (distance 0) and run 8 (distance 1) and is gone at run 9 (distance 2). Fresh notes have no
// event and so no cause.
TEST(AdbServerLossCause, OnlyRightAfterTheWords) {
    AdbServerNotes notes;
    EXPECT_FALSE(adb_server_loss_cause(notes));
    notes.last = AdbServerEvent{AdbServerKind::version_clash, 39, 41, "line"};
    // Both counters are set by hand here; the event alone is not enough, because its age is
    // measured from them.
    notes.runs = 7;
    notes.last_run = 7;  // the run that found the unit gone
    // The presence check has to stop the test on failure, since the next line dereferences the
    // result.
    ASSERT_TRUE(adb_server_loss_cause(notes));
    EXPECT_NE(adb_server_loss_cause(notes)->find("версии 39"), std::string::npos);
    notes.runs = 8;  // the device list that followed it
    EXPECT_TRUE(adb_server_loss_cause(notes));
    notes.runs = 9;  // long after: a cable, not the server
    EXPECT_FALSE(adb_server_loss_cause(notes));
}

}  // namespace
}  // namespace installer
