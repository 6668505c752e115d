// The plan's gate against a scripted runner: a write the unit would refuse is
// planned as refused with the rule's reason and whether the refusal is
// expected, answered as a failure without any text of Android's; a grant to
// an app the plan installs is decided by what its APK's manifest asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/changes/plan_mode.h"
#include "tests/support/fake_runner.h"

namespace {

using pellaro_test::FakeRunner;

const char* const REPORT =
    "Packages:\n  Package [com.a] (0):\n    requested permissions:\n      android.permission.CAMERA\n"
    "      android.permission.DUMP\n    runtime permissions:\n      android.permission.CAMERA: granted=false\n";

// A plan in front of a scripted unit for the length of a test.
class PlanGate : public testing::Test {
protected:
    PlanGate() { session.gate = &planner; }
    ~PlanGate() override { session.gate = nullptr; }

    FakeRunner runner;
    installer::UnitSession session = pellaro_test::fake_session(runner);
    const installer::ActionRecord record;
    installer::Planner planner{record};
};

TEST_F(PlanGate, ARefusedWriteCarriesTheRulesReasonAndNoAndroidText) {
    runner.answer("adb shell pm path com.a", {0, "package:/data/app/com.a/base.apk\n", ""});
    runner.answer("adb shell pm path com.b", {1, "", ""});
    runner.answer("adb shell dumpsys package com.a", {0, REPORT, ""});
    runner.answer("adb shell dumpsys package android",
                  {0, "Permissions:\n  Permission [android.permission.DUMP] (0):\n    sourcePackage=android\n"
                      "    prot=signature|privileged|development\n"
                      "  Permission [android.permission.READ_LOGS] (0):\n    sourcePackage=android\n"
                      "    prot=signature|privileged\n"
                      "  Permission [android.permission.CAMERA] (0):\n    sourcePackage=android\n    prot=dangerous\n",
                      ""});
    const auto answers = planner.run(session, {{"shell", "pm", "grant", "com.a", "android.permission.CAMERA"},
                                               {"shell", "pm", "grant", "com.a", "android.permission.DUMP"},
                                               {"shell", "pm", "grant", "com.a", "android.permission.READ_LOGS"},
                                               {"shell", "pm", "grant", "com.b", "android.permission.CAMERA"}});
    ASSERT_EQ(answers.size(), 4u);
    const auto& planned = planner.plan.commands;
    ASSERT_EQ(planned.size(), 4u);
    // A runtime permission and a development one go through.
    EXPECT_EQ(answers[0]->exit_status, 0);
    EXPECT_FALSE(planned[0].refusal);
    EXPECT_EQ(planned[0].now, "revoked");
    EXPECT_EQ(planned[0].target, "granted");
    EXPECT_FALSE(planned[1].refusal);
    // Not asked for by the app: expected; the app absent: not expected.
    ASSERT_TRUE(planned[2].refusal);
    EXPECT_EQ(planned[2].refusal->reason, installer::RefusalReason::not_requested);
    EXPECT_TRUE(planned[2].expected_refusal);
    EXPECT_EQ(planned[2].refused, "приложение его не запрашивает");
    ASSERT_TRUE(planned[3].refusal);
    EXPECT_EQ(planned[3].refusal->reason, installer::RefusalReason::not_installed);
    EXPECT_FALSE(planned[3].expected_refusal);
    for (const std::size_t refused : {std::size_t{2}, std::size_t{3}}) {
        ASSERT_TRUE(answers[refused]);
        EXPECT_NE(answers[refused]->exit_status, 0);
        EXPECT_EQ(answers[refused]->stderr_text.find("Exception"), std::string::npos) << answers[refused]->stderr_text;
    }
    // Nothing was written to the unit.
    for (const auto& command : runner.commands) EXPECT_EQ(command.find("pm grant"), std::string::npos) << command;
}

TEST_F(PlanGate, AGrantToAnAppThePlanInstallsIsDecidedByItsManifest) {
    runner.answer("adb shell pm path com.new", {1, "", ""});
    runner.answer("adb shell dumpsys package android",
                  {0, "Permissions:\n  Permission [android.permission.CAMERA] (0):\n    sourcePackage=android\n"
                      "    prot=dangerous\n",
                      ""});
    installer::PlannedInstall install{"new.apk", "com.new", installer::NOT_INSTALLED, "versionCode=1",
                                      installer::InstallDecision::install};
    install.manifest = installer::ApkManifest{{"android.permission.CAMERA", "com.new.permission.OWN"},
                                              {{"com.new.permission.OWN", "signature"}},
                                              {}};
    installer::note_planned_install(session, install);
    planner.run(session, {{"shell", "pm", "install", "-t", "-g", "-r", "/data/local/tmp/new.apk"},
                          {"shell", "pm", "grant", "com.new", "android.permission.CAMERA"},
                          {"shell", "pm", "grant", "com.new", "com.new.permission.OWN"},
                          {"shell", "pm", "grant", "com.new", "android.permission.RECORD_AUDIO"}});
    const auto& planned = planner.plan.commands;
    ASSERT_EQ(planned.size(), 4u);
    // "-g" grants the runtime permissions the manifest asks for.
    ASSERT_EQ(planned[0].effects.size(), 1u);
    EXPECT_EQ(planned[0].effects[0].subject.name, "android.permission.CAMERA");
    EXPECT_FALSE(planned[1].refusal);
    EXPECT_EQ(planned[1].now, "granted");
    ASSERT_TRUE(planned[2].refusal);
    EXPECT_EQ(planned[2].refusal->reason, installer::RefusalReason::not_changeable);
    EXPECT_EQ(planned[2].refusal->detail, "signature");
    ASSERT_TRUE(planned[3].refusal);
    EXPECT_EQ(planned[3].refusal->reason, installer::RefusalReason::permission_undefined);
}

}  // namespace
