// What --undo does with each value a report lists, and the reports it takes.
#include <gtest/gtest.h>

#include "installer/changes/undo.h"

namespace {

using installer::ChangedValue;
using installer::ChangeSubject;

TEST(UndoPlan, PutsBackOnlyWhatTheUnitStillHoldsAsTheRunLeftIt) {
    const ChangeSubject first{installer::SubjectKind::setting, "global", "a", "", ""},  second{installer::SubjectKind::appop, "", "X", "com.b", ""},
         third{installer::SubjectKind::permission, "", "P", "com.c", ""},  fourth{installer::SubjectKind::setting, "secure", "d", "", ""};
    const std::vector<ChangedValue> values = {{first, "null", "1", true},
                                              {second, "default", "allow", true},
                                              {third, "revoked", "granted", true},
                                              {fourth, std::nullopt, "1", true}};
    const auto steps = installer::plan_undo(values, {"1", "ignore", "revoked", "1"});
    ASSERT_EQ(steps.size(), 4u);
    // The last value written is put back first.
    EXPECT_EQ(steps[0].value.subject, fourth);
    EXPECT_EQ(steps[0].move, "unknown");        // its first value was never read
    EXPECT_EQ(steps[1].move, "as before");      // someone revoked it again
    EXPECT_EQ(steps[2].move, "changed since");  // now "ignore": not what the run left
    EXPECT_EQ(steps[3].value.subject, first);
    EXPECT_EQ(steps[3].move, "restore");
}

TEST(UndoSource, ReadsTheChangesAndTheAppsTheRunInstalled) {
    const auto source = installer::parse_undo_source(R"({
      "action": "deploy", "unit": {"serial": "127.0.0.1:5555"},
      "suite_before": {"com.corvane.client": null, "com.corvane.link": {"version_code": 3}},
      "suite_after": {"com.corvane.client": {"version_code": 4}, "com.corvane.link": {"version_code": 3}},
      "changes": {"writes": [], "values": [
        {"subject": {"kind": "setting", "namespace": "global", "name": "wifi_on"}, "before": "0", "after": "1"},
        {"subject": {"kind": "appop", "package": "com.x", "op": "WIFI_SCAN", "user": "0"}, "before": null, "after": "ignore"},
        {"subject": {"kind": "deviceidle", "package": "com.x"}, "before": "not listed", "after": "listed"}]}})",
                                                     "r.json");
    EXPECT_EQ(source.serial, "127.0.0.1:5555");
    ASSERT_EQ(source.values.size(), 3u);
    EXPECT_EQ(source.values[1].subject, (ChangeSubject{installer::SubjectKind::appop, "", "WIFI_SCAN", "com.x", "0"}));
    EXPECT_EQ(source.values[1].before, std::nullopt);
    EXPECT_EQ(source.values[2].subject.kind, installer::SubjectKind::deviceidle);
    EXPECT_EQ(source.installed, std::vector<std::string>{"com.corvane.client"});

    for (const char* damaged : {"", "[]", R"({"unit": {"serial": "s"}})", R"({"changes": {"values": []}})",
                                R"({"unit": {"serial": "s"}, "changes": {"values": [{"subject": {"kind": "disk"}}]}})",
                                R"({"unit": {"serial": "s"}, "changes": {"values": [{"subject": {"kind": "setting"}}]}})"}) {
        EXPECT_THROW(installer::parse_undo_source(damaged, "r.json"), std::runtime_error) << damaged;
    }
}

}  // namespace
