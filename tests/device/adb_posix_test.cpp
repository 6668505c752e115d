// The runner and the unit-shell quoting against the host's own POSIX shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "installer/device/adb.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace installer {
namespace {

// The quoted words, joined with blanks as adb joins them, reach a real POSIX
// shell as the same words.
TEST(UnitShellQuoting, RealShellSeesTheWordsUnchanged) {
    const std::vector<std::string> words = {
        "a  b", "it's", "x;rm -rf /", "$HOME", "com.x/.Svc$Inner", "*", "`id`", "\\n", "Навигатор", "",
        "'", "\"q\""};
    std::string line = "printf '%s\\n'";
    std::string expected;
    for (const auto& word : words) {
        line += " " + quote_for_unit_shell(word);
        expected += word + "\n";
    }
    const auto outcome = platform::run_process({"/bin/sh", {"-c", line}, std::nullopt, std::nullopt});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, expected);
}

TEST(RunAdbCommand, BareNameIsFoundOnTheSearchPath) {
    UnitSession session;
    session.adb = "sh";
    const auto result = run_adb_command(session, {"-c", "printf 'a\\r\\nb\\r'; printf 'e\\r\\n' >&2; exit 3"});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_status, 3);
    EXPECT_EQ(result->stdout_text, "a\nb\n");
    EXPECT_EQ(result->stderr_text, "e\n");
}

// A serial that begins with a blank (a Rockchip board's USB serial) is read
// from the device list as adb has it and reaches adb after "-s" as one word.
TEST(RunAdbCommand, ASerialWithALeadingBlankReachesAdbUnchanged) {
    const std::string adb = testing::TempDir() + "/pellaro-listing-adb-" + std::to_string(::getpid());
    std::ofstream(adb) << "#!/bin/sh\n"
                          "if [ \"$1\" = devices ]; then\n"
                          "  printf 'List of devices attached\\n GS101200400611        device usb:17825792X "
                          "product:rk3288 model:rk3288 device:rk3288 transport_id:15\\n'\n"
                          "  exit 0\n"
                          "fi\n"
                          "printf '[%s]' \"$@\"\n";
    platform::make_executable(adb);
    UnitSession session;
    session.adb = adb;
    ASSERT_EQ(get_device_serial(session), " GS101200400611");
    EXPECT_EQ(session.model, "rk3288");
    const auto result = run_adb_command(session, {"shell", "getprop", "ro.build.version.sdk"});
    std::remove(adb.c_str());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stdout_text, "[-s][ GS101200400611][shell]['getprop']['ro.build.version.sdk']");
}

}  // namespace
}  // namespace installer
