// adb's words about its server on the runs of a session: told once of each
// kind on the console, on standard error and in the action's warnings, and
// named as the cause of a unit that adb no longer lists right after them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "installer/action.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_server_notice.h"
#include "tests/support/fake_runner.h"

namespace installer {
namespace {

// Runs run_adb_command on a fake runner whose canned answers put adb's words about its server on
// standard error, and checks where the resulting notice ends up. The session carries the state
// from run to run: what was already told, the last clash and the record that takes the warnings,
// so the order of runs inside a test matters. The parameterized test also makes the unit vanish
// from the device list, where the same state decides whether UnitLost and the console message name
// a cause.
const std::string CLASH = "adb server version (39) doesn't match this client (41); killing...\n"
                          "* daemon started successfully\n";
// The numbers 39 and 41 in CLASH must both turn up here, so finding this text shows that both were
// read and put in the right places.
const std::string TOLD = "сервер adb версии 39, а у adb комплекта версия 41";

// Joins the pieces as they arrive, so a notice written in several parts can still be searched as
// one text.
class ConsoleCopy final : public ConsoleTee {
public:
    void console_text(std::string_view text) override { text_ += text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The search resumes one byte after each hit, so overlapping matches are counted too.
std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

// Both shell runs get the same canned answer, so adb reports the clash twice while each place may
// show it once. CLASH also holds a daemon start line, yet the record must end with a single
// warning.
TEST(AdbServerNotice, AClashIsToldOnceOnConsoleStderrAndReport) {
    pellaro_test::FakeRunner runner;
    runner.answer("adb -s S1 shell", {0, "ok\n", CLASH});
    UnitSession session = pellaro_test::fake_session(runner);
    session.serial = "S1";
    ActionRecord record;
    session.record = &record;
    ConsoleCopy console;
    std::string err;
    {
        // The console copy is declared outside this block, so it outlives the scope that points at
        // it and its text is still there for the checks below.
        const ConsoleTeeScope copy(&console);
        testing::internal::CaptureStderr();
        const auto first = run_adb_command(session, {"shell", "echo", "a"});
        const auto second = run_adb_command(session, {"shell", "echo", "b"});
        // The capture ends before the ASSERT below, which returns from the test when it fails and
        // would leave standard error captured.
        err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first && second);
        // The unit's answer stays the unit's.
        EXPECT_EQ(first->stdout_text, "ok\n");
    }
    EXPECT_EQ(count_of(console.text(), TOLD), 1U) << console.text();
    EXPECT_NE(console.text().find(other_adb_remedy()), std::string::npos) << console.text();
    EXPECT_EQ(count_of(err, TOLD), 1U) << err;
    ASSERT_EQ(record.warnings.size(), 1U);
    EXPECT_NE(record.warnings.front().find(TOLD), std::string::npos);
    ASSERT_TRUE(session.adb_server.last_clash);
    EXPECT_EQ(session.adb_server.last_clash->server_version, 39);
}

// The first run has no record to write to, so its clash has to wait in the session. Setting the
// pointer delivers nothing by itself; the run made after it does.
TEST(AdbServerNotice, ToldOutsideAnActionGoesToTheNextActionsReport) {
    pellaro_test::FakeRunner runner;
    runner.answer("adb devices", {0, "List of devices attached\n\n", CLASH});
    UnitSession session = pellaro_test::fake_session(runner);
    testing::internal::CaptureStderr();
    run_adb_command(session, {"devices", "-l"});
    testing::internal::GetCapturedStderr();
    ActionRecord record;
    session.record = &record;
    runner.answer("adb devices", {0, "List of devices attached\n\n", ""});
    run_adb_command(session, {"devices", "-l"});
    ASSERT_EQ(record.warnings.size(), 1U);
    EXPECT_NE(record.warnings.front().find(TOLD), std::string::npos);
}

// Both device lists get the same answer, so only their place in the session tells an expected
// start from a restart worth a warning.
TEST(AdbServerNotice, TheFirstRunsServerStartIsNoNews) {
    pellaro_test::FakeRunner runner;
    runner.answer("adb devices", {0, "List of devices attached\n\n",
                                  "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"});
    runner.answer("adb version", {0, "Android Debug Bridge version 1.0.41\n", ""});
    UnitSession session = pellaro_test::fake_session(runner);
    ActionRecord record;
    session.record = &record;
    // `adb version` reaches no server: the list after it is the first run that does.
    run_adb_command(session, {"version"});
    run_adb_command(session, {"devices", "-l"});
    EXPECT_TRUE(record.warnings.empty());
    // A server started again later was stopped by someone.
    testing::internal::CaptureStderr();
    run_adb_command(session, {"devices", "-l"});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(record.warnings.size(), 1U);
    EXPECT_NE(record.warnings.front().find("запущен заново"), std::string::npos);
    EXPECT_NE(err.find("запущен заново"), std::string::npos);
}

struct LossCase {
    const char* name;
    std::string shell_err;
    bool with_cause;
};

class UnitLossTest : public testing::TestWithParam<LossCase> {};

TEST_P(UnitLossTest, ALossRightAfterTheWordsNamesThem) {
    pellaro_test::FakeRunner runner;
    // S1 is absent from this list, which is what makes the failed shell run a lost unit and not
    // just a failed command.
    runner.answer("adb devices", {0, "List of devices attached\n\n", ""});
    runner.answer("adb -s S1 shell", {1, "", GetParam().shell_err});
    UnitSession session = pellaro_test::fake_session(runner);
    session.serial = "S1";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // An empty cause is a valid result for a bare loss, so a separate starting value is needed to
    // tell it from no exception at all.
    std::string cause = "not thrown";
    try {
        run_adb_command(session, {"shell", "pm", "list", "packages"});
    } catch (const UnitLost& lost) {
        cause = lost.cause;
    }
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(cause, "not thrown");
    EXPECT_EQ(!cause.empty(), GetParam().with_cause) << cause;
    // With a cause, the message goes on after a colon with the same text that the exception
    // carries; without one, the sentence ends and the advice follows.
    if (GetParam().with_cause) {
        EXPECT_NE(out.find("❌ Устройство S1 отключилось: " + cause), std::string::npos) << out;
    } else {
        EXPECT_NE(out.find("❌ Устройство S1 отключилось. Работа остановлена; подключите его"), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Losses, UnitLossTest,
    testing::Values(LossCase{"AfterAClash", CLASH + "error: device 'S1' not found\n", true},
                    LossCase{"AfterAServerLost", "error: protocol fault (couldn't read status)\n", true},
                    LossCase{"BareLoss", "error: device 'S1' not found\n", false}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace installer
