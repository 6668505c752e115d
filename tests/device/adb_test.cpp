// The device list and package list readers, the unit-shell quoting and the
// runner's refusal to start a missing adb.
//
// The device list is what adb's own server hands its client for `adb devices
// -l` (adb's transport.cpp, append_transport: the serial padded to 22 columns,
// the state, then "product:", "model:", "device:" and "transport_id:"; without
// -l the serial, a tab and the state); the state names are its
// to_string(ConnectionState). The package list is `pm list packages -3`
// (PackageManagerShellCommand.runListPackages: "package:" and the name, one a
// line).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/device/adb.h"
#include "tests/support/case_name.h"

namespace installer {
namespace {

using pellaro_test::PrintTo;

struct SerialCase {
    const char* name;
    std::string output;
    std::optional<std::string> serial;
};

class DeviceListTest : public testing::TestWithParam<SerialCase> {};

TEST_P(DeviceListTest, FindsFirstUsableUnit) {
    EXPECT_EQ(parse_device_serial(GetParam().output), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
    CapturedLists, DeviceListTest,
    testing::Values(
        SerialCase{"HeaderOnly", "List of devices attached\n\n", std::nullopt},
        SerialCase{"Empty", "", std::nullopt},
        SerialCase{"LongForm",
                   "List of devices attached\n127.0.0.1:15601        device product:fakehu "
                   "model:Fake_Head_Unit device:fakehu transport_id:1\n\n",
                   "127.0.0.1:15601"},
        SerialCase{"ShortFormWithTab", "List of devices attached\n127.0.0.1:15601\tdevice\n\n",
                   "127.0.0.1:15601"},
        SerialCase{"CarriageReturns", "List of devices attached\r\r\nR58M12ABCDE\tdevice\r\r\n",
                   "R58M12ABCDE"},
        SerialCase{"Offline", "List of devices attached\n127.0.0.1:15601        offline transport_id:3\n",
                   std::nullopt},
        SerialCase{"OfflineWithDeviceField",
                   "List of devices attached\n127.0.0.1:15601        offline product:fakehu "
                   "model:Fake_Head_Unit device:fakehu transport_id:1\n",
                   std::nullopt},
        SerialCase{"Unauthorized",
                   "List of devices attached\n127.0.0.1:15601        unauthorized transport_id:2\n",
                   std::nullopt},
        SerialCase{"Recovery", "List of devices attached\nR58M12ABCDE            recovery product:hu "
                               "model:HU device:hu transport_id:4\n",
                   std::nullopt},
        SerialCase{"NoPermissions",
                   "List of devices attached\n????????????           no permissions (user in plugdev "
                   "group; are your udev rules wrong?); see "
                   "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:5\n",
                   std::nullopt},
        SerialCase{"DaemonStartLines",
                   "* daemon not running; starting now at tcp:15037\n* daemon started "
                   "successfully\nList of devices attached\nemulator-5554\tdevice\n",
                   "emulator-5554"},
        SerialCase{"UnusableBeforeUsable",
                   "List of devices attached\nAAA\toffline\nBBB\tunauthorized\nCCC\tdevice\nDDD\tdevice\n",
                   "CCC"},
        SerialCase{"TwoUnitsFirstWins", "List of devices attached\nfirst\tdevice\nsecond\tdevice\n",
                   "first"},
        SerialCase{"BlankLineAndIndent", "List of devices attached\n   \n  10.0.0.7:5555 device\n",
                   "10.0.0.7:5555"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserPackages, TakesNamesInUnitOrder) {
    const std::string output =
        "package:com.example.maps\npackage:ru.yandex.music   \r\nnot a package line\n"
        "package:\n  package:com.indented.ignored\npackage:com.corvane.client\n";
    EXPECT_EQ(parse_user_packages(output),
              (std::vector<std::string>{"com.example.maps", "ru.yandex.music", "com.corvane.client"}));
    EXPECT_TRUE(parse_user_packages("").empty());
}

// adb's client reports a failure to reach the unit on standard error with
// "error: " (adb/client/commandline.cpp and adb_client.cpp in AOSP) or
// "adb: " (its newer messages); what the unit's own commands print is theirs.
TEST(AdbClientFailure, TellsAdbsOwnErrorsFromTheUnitsAnswers) {
    struct Case {
        CommandResult result;
        bool adb_failure;
    };
    const std::vector<Case> cases = {
        {{1, "", "error: no devices/emulators found\n"}, true},
        {{1, "", "error: device 'R58M12ABCDE' not found\n"}, true},
        {{1, "", "error: closed\n"}, true},
        {{1, "", "adb: device offline\n"}, true},
        {{1, "", ""}, false},                                        // pm path of a missing package (simulated unit)
        {{255, "", ""}, false},                                      // the same on Android 9-12
        {{1, "", "Error: package name not specified\n"}, false},    // pm's own message
        {{0, "package:/data/app/x/base.apk\n", "error: x\n"}, false},  // a finished run is the unit's answer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_adb_client_failure(c.result), c.adb_failure) << c.result.stderr_text;
    }
}

TEST(UnitShellQuoting, WrapsEveryWordInSingleQuotes) {
    EXPECT_EQ(quote_for_unit_shell("pm"), "'pm'");
    EXPECT_EQ(quote_for_unit_shell(""), "''");
    EXPECT_EQ(quote_for_unit_shell("it's"), "'it'\\''s'");
}

TEST(RunAdbCommand, MissingAdbGivesNoResultAndTheMessage) {
    for (const char* adb : {"", "/nonexistent/folder/adb", "pellaro-no-such-command"}) {
        UnitSession session;
        session.adb = adb;
        testing::internal::CaptureStdout();
        const auto result = run_adb_command(session, {"devices"});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(result.has_value()) << adb;
        EXPECT_EQ(printed, "Ошибка: adb не найден\n") << adb;
    }
}

TEST(RunAdbCommand, UnstartableProgramGivesNoResultAndTheException) {
    // A file that exists but cannot be executed.
    const std::string not_a_program = testing::TempDir() + "/pellaro-not-a-program";
    std::ofstream(not_a_program) << "text\n";
    UnitSession session;
    session.adb = not_a_program;
    testing::internal::CaptureStdout();
    const auto result = run_adb_command(session, {"devices"});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(printed.starts_with("Исключение: ")) << printed;
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

TEST(FixedPauseOverride, TakesWholeMillisecondsUpToTenSeconds) {
    const std::vector<std::pair<std::string, std::optional<std::chrono::milliseconds>>> cases = {
        {"0", std::chrono::milliseconds(0)},     {"50", std::chrono::milliseconds(50)},
        {"10000", std::chrono::milliseconds(10'000)}, {"10001", std::nullopt},
        {"", std::nullopt},                      {"-5", std::nullopt},
        {"5s", std::nullopt},                    {" 50", std::nullopt},
        {"999999999999", std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(fixed_pause_override(value), expected) << value;
}

}  // namespace
}  // namespace installer
