// The record of writes against a scripted runner: a write the unit did not
// answer (a time limit) leaves the value unknown, so the next read of it goes
// to the unit instead of the answer kept from before the write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/action.h"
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

// What the recorder knows after writes went through: the kept reads answer
// with the values the writes gave (without asking the unit again), a refused
// write keeps the unit's reason and whether it was expected, and changes nothing.
TEST(WriteRecorder, WritesThatWentThroughReadBackWithTheValuesTheyGave) {
    FakeRunner runner;
    runner.answer("adb shell settings list secure", {0, "x=0\ny=5\n", ""});
    runner.answer("adb shell appops get com.a", {0, "WIFI_SCAN: ignore\n", ""});
    runner.answer("adb shell dumpsys package com.a",
                  {0, "Packages:\n  Package [com.a] (0):\n    runtime permissions:\n"
                      "      android.permission.CAMERA: granted=false\n", ""});
    runner.answer("adb shell pm grant com.a android.permission.DUMP",
                  {255, "", "\nException occurred while executing:\njava.lang.SecurityException: Permission "
                            "android.permission.DUMP requested by com.a is not a changeable permission type\n"});
    installer::UnitSession session = pellaro_test::fake_session(runner);
    installer::WriteRecorder recorder;
    session.gate = &recorder;

    recorder.run(session, {{"shell", "settings", "put", "secure", "x", "1"},
                           {"shell", "appops", "set", "com.a", "WIFI_SCAN", "allow"},
                           {"shell", "pm", "grant", "com.a", "android.permission.DUMP"},
                           {"shell", "settings", "delete", "secure", "y"}});
    const std::size_t sent = runner.commands.size();
    const auto x = installer::read_kept(session, {"shell", "settings", "get", "secure", "x"});
    const auto y = installer::read_kept(session, {"shell", "settings", "get", "secure", "y"});
    const auto ops = installer::read_kept(session, {"shell", "appops", "get", "com.a"});
    ASSERT_TRUE(x && y && ops);
    EXPECT_EQ(x->stdout_text, "1\n");
    EXPECT_EQ(y->stdout_text, "null\n");
    EXPECT_EQ(ops->stdout_text, "WIFI_SCAN: allow\n");
    EXPECT_EQ(runner.commands.size(), sent);

    const auto& writes = recorder.writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_TRUE(writes[0].ok);
    EXPECT_EQ(writes[1].before, "ignore");
    EXPECT_FALSE(writes[2].ok);
    EXPECT_TRUE(writes[2].expected);
    EXPECT_EQ(writes[2].refusal, installer::RefusalReason::not_changeable);
    EXPECT_EQ(writes[2].reason, "Permission android.permission.DUMP requested by com.a is not a changeable permission type");
    EXPECT_EQ(writes[2].before, "revoked");
    const auto values = installer::changed_values(writes);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].wrote, "1");
    EXPECT_EQ(values[1].wrote, "allow");
    EXPECT_FALSE(values[2].written);
    EXPECT_EQ(values[3].wrote, "null");
    session.gate = nullptr;
}

}  // namespace

namespace {

// A unit whose namespace list never answers: each value is read again alone,
// a value the action read already counts, and a value still unknown is named
// in the action's warning as one that cannot be put back.
TEST(WriteRecorder, AValueTheListDidNotTellIsReadAloneOrNamedAsNotUndoable) {
    FakeRunner runner;
    runner.answer("adb shell settings list secure", {0, "", "", true});
    runner.answer("adb shell settings get secure a", {0, "1\n", ""});
    runner.answer("adb shell settings get secure c", {0, "", "", true});
    installer::UnitSession session = pellaro_test::fake_session(runner);
    installer::ActionRecord record;
    session.record = &record;
    installer::WriteRecorder recorder;
    session.gate = &recorder;
    // The workflow read b before (its answer is kept).
    const auto b = installer::read_kept(session, {"shell", "settings", "get", "secure", "b"});
    runner.answer("adb shell settings get secure b", {0, "", "", true});
    ASSERT_TRUE(b);

    recorder.run(session, {{"shell", "settings", "put", "secure", "a", "2"},
                           {"shell", "settings", "put", "secure", "b", "2"},
                           {"shell", "settings", "put", "secure", "c", "2"}});
    ASSERT_EQ(recorder.writes().size(), 3u);
    EXPECT_EQ(recorder.writes()[0].before, "1");
    EXPECT_EQ(recorder.writes()[1].before, "");
    EXPECT_FALSE(recorder.writes()[2].before.has_value());
    EXPECT_EQ(std::count(runner.commands.begin(), runner.commands.end(), "adb shell settings get secure b"), 1);
    ASSERT_EQ(record.warnings.size(), 1u);
    EXPECT_EQ(record.warnings[0], installer::unrecoverable_warning({"secure c"}));

    // A value already named, or one whose write the unit refused, is not named again.
    runner.answer("adb shell settings put secure d", {255, "", "java.lang.SecurityException: no"});
    runner.answer("adb shell settings get secure d", {0, "", "", true});
    recorder.run(session, {{"shell", "settings", "put", "secure", "d", "1"}});
    EXPECT_EQ(record.warnings.size(), 1u);
    session.gate = nullptr;
    session.record = nullptr;
}

}  // namespace

namespace {

// Grants an install gave are kept as done writes with their value before, and
// a later grant of the same permission keeps that first value before.
TEST(WriteRecorder, GrantsAnInstallGaveAreKeptWithTheirValueBefore) {
    FakeRunner runner;
    installer::UnitSession session = pellaro_test::fake_session(runner);
    installer::WriteRecorder recorder;
    session.gate = &recorder;
    const std::vector<std::string> grant = {"shell", "pm", "grant", "com.a", "android.permission.CAMERA"};
    recorder.note_side_writes({{grant, "revoked"}});
    recorder.run(session, {grant});
    EXPECT_EQ(runner.commands, (std::vector<std::string>{"adb shell pm grant com.a android.permission.CAMERA"}));
    const auto values = installer::changed_values(recorder.writes());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].before, "revoked");
    EXPECT_EQ(values[0].wrote, "granted");
    EXPECT_TRUE(values[0].written);
    session.gate = nullptr;
}

}  // namespace
