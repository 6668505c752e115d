// The device list and package list readers, the unit-shell quoting and the
// runner's refusal to start a missing adb.
//
// The device list is what adb's own server hands its client for `adb devices
// -l` (AOSP packages/modules/adb transport.cpp, list_transports and
// append_transport: StringAppendF("%-22s %s", serial, state), the serial padded
// to 22 columns and one blank before the state, then the device path,
// "product:", "model:", "device:" and "transport_id:"; without -l the serial,
// a tab and the state); the state names are adb.cpp's
// to_string(ConnectionState). The serial is the unit's USB serial as the
// unit gives it: public captures show one with a leading blank (a Rockchip
// rk3288 board, Genymobile/scrcpy issue #3534), blanks inside (a wireless
// debugging serial, expo/expo pull request #47935; a USB serial, dtmilano/
// AndroidViewClient issue #153, whose tab the issue shows as blanks), adb's
// own "(no serial number)" (openstf/adbkit pull request #78) and a libusb
// device path without a colon (Genymobile/scrcpy pull request #6664). The
// package list is `pm list packages -3` (PackageManagerShellCommand.
// runListPackages: "package:" and the name, one a line).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/device/adb.h"
#include "installer/device/unit_choice.h"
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
                   "10.0.0.7:5555"},
        SerialCase{"LeadingBlankInTheSerialLongForm",
                   "List of devices attached\n GS101200400611        device usb:17825792X product:rk3288 "
                   "model:rk3288 device:rk3288 transport_id:15\n",
                   " GS101200400611"},
        SerialCase{"LeadingBlankInTheSerialShortForm", "List of devices attached\n GS101200400611\tdevice\n\n",
                   " GS101200400611"},
        SerialCase{"BlanksInsideAWirelessSerial",
                   "List of devices attached\nadb-XXX-XXX (2)._adb-tls-connect._tcp device product:XXX "
                   "model:XXXX device:XXX transport_id:1\n",
                   "adb-XXX-XXX (2)._adb-tls-connect._tcp"},
        SerialCase{"BlankInsideAUsbSerialShortForm", "List of devices attached\nZUG 5S\tdevice\n", "ZUG 5S"},
        SerialCase{"NoSerialNumber",
                   "List of devices attached\n(no serial number)     device usb:2-1.2.5 product:cm_w7 "
                   "model:LG_D415 device:w7\n",
                   "(no serial number)"},
        SerialCase{"OfflineLeadingBlankBeforeUsable",
                   "List of devices attached\n GS101200400611        offline transport_id:3\n"
                   "bd9d00cc               device 3-1 product:manet model:23117RK66C device:manet transport_id:2\n",
                   "bd9d00cc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every listed device with its state and model, as the unit chooser, entry 0
// and the station read them.
TEST(AttachedDevices, KeepTheSerialAsAdbHasItWithItsStateAndModel) {
    struct Case {
        const char* what;
        std::string output;
        std::vector<AttachedDevice> devices;
    };
    const std::vector<Case> cases = {
        {"long form, the serial padded to the column",
         "List of devices attached\n127.0.0.1:15601        device product:fakehu model:Fake_Head_Unit "
         "device:fakehu transport_id:1\n",
         {{"127.0.0.1:15601", "device", "Fake_Head_Unit"}}},
        {"long form, a serial with a leading blank (rk3288)",
         "List of devices attached\n GS101200400611        device usb:17825792X product:rk3288 model:rk3288 "
         "device:rk3288 transport_id:15\n",
         {{" GS101200400611", "device", "rk3288"}}},
        {"short form, a serial with a leading blank", " GS101200400611\tunauthorized\n",
         {{" GS101200400611", "unauthorized", ""}}},
        {"long form, a serial longer than the column, blanks inside",
         "adb-XXX-XXX (2)._adb-tls-connect._tcp device product:XXX model:XXXX device:XXX transport_id:1\n",
         {{"adb-XXX-XXX (2)._adb-tls-connect._tcp", "device", "XXXX"}}},
        {"a state word inside a serial before the column",
         "my device 01           offline transport_id:4\n", {{"my device 01", "offline", ""}}},
        {"no permissions, its help text and the device path",
         "????????????           no permissions (user in plugdev group; are your udev rules wrong?); see "
         "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:5\n",
         {{"????????????", "no permissions", ""}}},
        {"no permissions, short form",
         " GS101200400611\tno permissions (user in plugdev group; are your udev rules wrong?); see "
         "[http://developer.android.com/tools/device.html]\n",
         {{" GS101200400611", "no permissions", ""}}},
        {"a line in neither form is split at blanks", "  10.0.0.7:5555 device\n", {{"10.0.0.7:5555", "device", ""}}},
        {"header, daemon lines and blank lines",
         "* daemon not running; starting now at tcp:15037\n* daemon started successfully\n"
         "List of devices attached\n \t\n\n",
         {}},
    };
    for (const Case& c : cases) {
        const auto devices = parse_attached_devices(c.output);
        ASSERT_EQ(devices.size(), c.devices.size()) << c.what;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            EXPECT_EQ(devices[i].serial, c.devices[i].serial) << c.what;
            EXPECT_EQ(devices[i].state, c.devices[i].state) << c.what;
            EXPECT_EQ(devices[i].model, c.devices[i].model) << c.what;
        }
    }
}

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
    const std::string not_a_program =
        testing::TempDir() + "/pellaro-not-a-program-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::ofstream(not_a_program) << "text\n";
    UnitSession session;
    session.adb = not_a_program;
    testing::internal::CaptureStdout();
    const auto result = run_adb_command(session, {"devices"});
    const std::string printed = testing::internal::GetCapturedStdout();
    std::remove(not_a_program.c_str());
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
