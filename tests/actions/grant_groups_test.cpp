// How the refused writes are listed: identical failures (package, write and
// the unit's reason) once with their count, what the build lacks once per
// write and reason whatever the package and the form's user, with its cost;
// expected refusals one by one; and the console's line of each group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/actions/run_report.h"
#include "installer/changes/change_log.h"

namespace {

using installer::RecordedWrite;
using installer::RefusalReason;

// A refused write no rule names the kind of: a failure.
RecordedWrite appop_write(const std::string& package, const std::string& op, const std::string& reason,
                          const std::string& user = "") {
    RecordedWrite write;
    write.words = {"shell", "appops", "set", package, op, "ignore"};
    if (!user.empty()) write.words.insert(write.words.begin() + 3, {"--user", user});
    write.subject = {installer::SubjectKind::appop, "", op, package, user};
    write.reason = reason;
    return write;
}

RecordedWrite lacking(RecordedWrite write) {
    write.refusal = RefusalReason::op_unknown;
    write.lacking = true;
    return write;
}

RecordedWrite expected(RecordedWrite write) {
    write.refusal = RefusalReason::op_unknown;
    write.expected = true;
    return write;
}

TEST(GrantGroups, IdenticalFailuresAreOneEntryWithTheirCount) {
    const std::string no_uid = "Error: No UID for com.a in user 0";
    const auto outcomes = installer::grant_outcomes({
        appop_write("com.a", "WIFI_SCAN", no_uid),
        appop_write("com.a", "WIFI_SCAN", no_uid),
        appop_write("com.b", "WIFI_SCAN", no_uid),          // another package
        appop_write("com.a", "CHANGE_WIFI_STATE", no_uid),  // another write
        appop_write("com.a", "WIFI_SCAN", "код 1"),         // another reason
        appop_write("com.a", "WIFI_SCAN", no_uid),
    });
    EXPECT_EQ(outcomes.tally.failed, 6);
    ASSERT_EQ(outcomes.failures.size(), 4u);
    EXPECT_EQ(outcomes.failures[0].package, "com.a");
    EXPECT_EQ(outcomes.failures[0].count, 3);
    for (std::size_t i = 1; i < outcomes.failures.size(); ++i) EXPECT_EQ(outcomes.failures[i].count, 1) << i;
    EXPECT_TRUE(outcomes.lacking.empty());
}

TEST(GrantGroups, WhatTheBuildLacksIsCountedApartWithItsCostWhateverThePackage) {
    const std::string unknown = "Error: Unknown operation string: WIFI_SCAN";
    const auto outcomes = installer::grant_outcomes({
        lacking(appop_write("com.a", "WIFI_SCAN", unknown)),
        lacking(appop_write("com.b", "WIFI_SCAN", unknown)),
        lacking(appop_write("com.b", "WIFI_SCAN", unknown, "0")),  // the form with "--user 0"
        expected(appop_write("com.a", "MANAGE_MEDIA", "Error: Unknown operation string: MANAGE_MEDIA")),
        expected(appop_write("com.b", "MANAGE_MEDIA", "Error: Unknown operation string: MANAGE_MEDIA")),
    });
    EXPECT_EQ(outcomes.tally.lacking, 3);
    EXPECT_EQ(outcomes.tally.refused, 2);
    EXPECT_EQ(outcomes.tally.failed, 0);
    ASSERT_EQ(outcomes.lacking.size(), 1u);
    EXPECT_EQ(outcomes.lacking[0].count, 3);
    EXPECT_EQ(outcomes.lacking[0].package, "");  // several packages
    EXPECT_EQ(outcomes.lacking[0].grant, "appops WIFI_SCAN");
    EXPECT_EQ(outcomes.lacking[0].cost, "права на Wi‑Fi не закрыть для других приложений");
    EXPECT_EQ(outcomes.refusals.size(), 2u);
    EXPECT_TRUE(outcomes.failures.empty());
    EXPECT_EQ(installer::tally_text(outcomes.tally),
              "выполнено 0, ожидаемых отказов 2, ошибок 0, не поддержано сборкой 3");
}

TEST(GrantGroups, EachGroupIsOneConsoleLine) {
    struct Case {
        std::string name;
        installer::GrantFailure group;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"one", {"com.a", "appops WIFI_SCAN", "код 1"}, "   ✗ не выполнено: com.a appops WIFI_SCAN — код 1"},
        {"nine without a package",
         {"", "settings secure enabled_notification_listeners", "cmd: Can't find service: notification", 9},
         "   ✗ не выполнено: settings secure enabled_notification_listeners — cmd: Can't find service: notification (×9)"},
        {"with its cost", {"", "appops WIFI_SCAN", "Error: Unknown operation string: WIFI_SCAN", 4, "Wi-Fi открыт"},
         "   ✗ не выполнено: appops WIFI_SCAN — Error: Unknown operation string: WIFI_SCAN (×4) → Wi-Fi открыт"},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::grant_failure_line(c.group), c.line) << c.name;
}

}  // namespace
