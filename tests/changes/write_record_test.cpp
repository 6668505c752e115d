// The record of writes against a scripted runner: a write the unit did not
// answer (a time limit) leaves the value unknown, so the next read of it goes
// to the unit instead of the answer kept from before the write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/changes/write_record.h"
#include "installer/device/kept_reads.h"
#include "tests/support/fake_runner.h"

namespace {

using pellaro_test::FakeRunner;

TEST(WriteRecorder, AWriteWithoutAnAnswerSendsTheNextReadToTheUnit) {
    FakeRunner runner;
    runner.answer("adb shell settings list secure", {0, "x=0\ny=5\n", ""});
    runner.answer("adb shell settings put secure x 1", {0, "", "", true});
    installer::UnitSession session = pellaro_test::fake_session(runner);
    installer::WriteRecorder recorder;
    session.gate = &recorder;

    const auto results = recorder.run(session, {{"shell", "settings", "put", "secure", "x", "1"}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    ASSERT_EQ(recorder.writes().size(), 1u);
    EXPECT_FALSE(recorder.writes()[0].answered);
    EXPECT_EQ(recorder.writes()[0].before, "0");

    // The write did reach the unit after all: the read asks it.
    runner.answer("adb shell settings list secure", {0, "x=1\ny=5\n", ""});
    runner.answer("adb shell settings get secure x", {0, "1\n", ""});
    const auto x = installer::read_kept(session, {"shell", "settings", "get", "secure", "x"});
    ASSERT_TRUE(x);
    EXPECT_EQ(x->stdout_text, "1\n");
    EXPECT_EQ(runner.commands.back(), "adb shell settings get secure x");

    // A later write of it records the value the unit now holds, and the
    // first write's value before stays the one the run replaced.
    runner.answer("adb shell settings put secure x 2", {0, "", ""});
    recorder.run(session, {{"shell", "settings", "put", "secure", "x", "2"}});
    ASSERT_EQ(recorder.writes().size(), 2u);
    EXPECT_EQ(recorder.writes()[1].before, "1");
    EXPECT_EQ(recorder.writes()[0].before, "0");
    session.gate = nullptr;
}

}  // namespace
