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

// Each row: one value, the unit now, the packages gone since; what undo does.
TEST(UndoPlan, EachValueIsPutBackOnlyWithItsWriteInASettingsNamespaceAndWhileItsAppIsThere) {
    using installer::SubjectKind;
    const ChangeSubject global{SubjectKind::setting, "global", "adb_enabled", "", ""};
    const ChangeSubject evil{SubjectKind::setting, "evil", "adb_enabled", "", ""};
    const ChangeSubject system{SubjectKind::setting, "system", "screen_off_timeout", "", ""};
    const ChangeSubject op{SubjectKind::appop, "", "WIFI_SCAN", "com.gone", ""};
    const ChangeSubject grant{SubjectKind::permission, "", "android.permission.CAMERA", "com.gone", ""};
    const ChangeSubject idle{SubjectKind::deviceidle, "", "whitelist", "com.gone", ""};
    const ChangeSubject kept_op{SubjectKind::appop, "", "WIFI_SCAN", "com.here", ""};
    struct Row {
        ChangeSubject subject;
        bool written;
        std::optional<std::string> now;
        std::string move;
    };
    const std::vector<Row> rows = {
        {global, true, "0", "restore"},
        {global, false, "0", "not written"},  // an edited report: no write to it
        {global, false, std::nullopt, "not written"},
        {evil, true, "0", "not a namespace"},
        {evil, true, std::nullopt, "not a namespace"},
        {system, true, "0", "restore"},
        {op, true, std::nullopt, "gone with app"},
        {grant, true, std::nullopt, "gone with app"},
        {idle, true, "1", "gone with app"},
        {kept_op, true, std::nullopt, "unreadable"},
        {kept_op, true, "0", "restore"},
    };
    for (const auto& row : rows) {
        const std::vector<ChangedValue> values = {{row.subject, "1", "0", row.written}};
        const auto steps = installer::plan_undo(values, {row.now}, {"com.gone"});
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].move, row.move) << installer::describe_subject(row.subject) << " written " << row.written;
        EXPECT_EQ(installer::may_put_back(values[0]), row.written && row.subject.name_space != "evil");
    }
}

TEST(UndoSource, RefusesAPlansReportAndMarksTheValuesItsWritesHold) {
    for (const char* plan : {R"({"action": "deploy-plan", "unit": {"serial": "s"}, "changes": {"writes": [], "values": []}})",
                             R"({"action": "undo-plan", "unit": {"serial": "s"}, "changes": {"writes": [], "values": []}})",
                             R"({"action": "provision", "plan": {}, "unit": {"serial": "s"}, "changes": {"writes": [], "values": []}})"}) {
        EXPECT_THROW(installer::parse_undo_source(plan, "p.json"), std::runtime_error) << plan;
    }
    const auto source = installer::parse_undo_source(R"({
      "action": "provision", "unit": {"serial": "HU-1", "model": "M", "android_release": "11", "sdk": 30},
      "changes": {"writes": [
        {"command": "shell settings put global a 1", "subject": {"kind": "setting", "namespace": "global", "name": "a"},
         "before": "0", "ok": true, "outcome": "done"}],
       "values": [
        {"subject": {"kind": "setting", "namespace": "global", "name": "a"}, "before": "0", "after": "1"},
        {"subject": {"kind": "setting", "namespace": "secure", "name": "a"}, "before": "0", "after": "1"}]}})",
                                                     "r.json");
    ASSERT_EQ(source.values.size(), 2u);
    EXPECT_TRUE(source.values[0].written);
    EXPECT_FALSE(source.values[1].written);  // same name, another namespace: not that write's value
    EXPECT_EQ(source.unit.serialno, "HU-1");
    EXPECT_EQ(source.unit.sdk, "30");
    EXPECT_EQ(installer::parse_undo_source(R"({"unit": {"serial": "127.0.0.1:5555"}, "changes": {"values": []}})", "r.json")
                  .unit.serialno,
              "");  // a network serial is not the unit's own number
}

// Reached under another serial, the unit must prove it is the run's: its
// serial number, release and SDK level known and the same, its model and
// build the recorded ones where the report names them. Under the report's
// own serial only a part both sides know and that differs tells them apart.
TEST(UndoUnit, WhatTellsTheUnitFromTheRunsIsNamedSerialNumberFirst) {
    using installer::UnitIdentity;
    const UnitIdentity recorded{"HU-1", "M", "11", "30", "vendor/hu:11/B1"};
    struct Case {
        const char* name;
        UnitIdentity recorded;
        UnitIdentity now;
        std::vector<std::string> with_proof;     // another serial
        std::vector<std::string> without_proof;  // the report's serial
    };
    const std::vector<Case> cases = {
        {"the same", recorded, recorded, {}, {}},
        {"another serial number", recorded, {"HU-2", "M", "11", "30", "vendor/hu:11/B1"},
         {"ro.serialno: в отчёте HU-1, сейчас HU-2"}, {"ro.serialno: в отчёте HU-1, сейчас HU-2"}},
        {"another model", recorded, {"HU-1", "N", "11", "30", "vendor/hu:11/B1"},
         {"модель: в отчёте M, сейчас N"}, {"модель: в отчёте M, сейчас N"}},
        {"another release", recorded, {"HU-1", "M", "12", "30", "vendor/hu:11/B1"},
         {"Android: в отчёте 11, сейчас 12"}, {"Android: в отчёте 11, сейчас 12"}},
        {"another SDK", recorded, {"HU-1", "M", "11", "31", "vendor/hu:11/B1"}, {"SDK: в отчёте 30, сейчас 31"},
         {"SDK: в отчёте 30, сейчас 31"}},
        {"another build", recorded, {"HU-1", "M", "11", "30", "vendor/hu:11/B2"},
         {"сборка: в отчёте vendor/hu:11/B1, сейчас vendor/hu:11/B2"},
         {"сборка: в отчёте vendor/hu:11/B1, сейчас vendor/hu:11/B2"}},
        {"serial number first", recorded, {"HU-2", "N", "11", "30", "vendor/hu:11/B1"},
         {"ro.serialno: в отчёте HU-1, сейчас HU-2", "модель: в отчёте M, сейчас N"},
         {"ro.serialno: в отчёте HU-1, сейчас HU-2", "модель: в отчёте M, сейчас N"}},
        {"no serial number now", recorded, {"", "M", "11", "30", "vendor/hu:11/B1"},
         {"ro.serialno: в отчёте HU-1, сейчас ?"}, {}},
        {"no serial number recorded", {"", "M", "11", "30", ""}, {"", "M", "11", "30", ""},
         {"ro.serialno: в отчёте ?, сейчас ?"}, {}},
        {"release unknown", {"HU-1", "M", "", "30", ""}, {"HU-1", "M", "", "30", ""},
         {"Android: в отчёте ?, сейчас ?"}, {}},
        {"SDK unknown", {"HU-1", "M", "11", "", ""}, {"HU-1", "M", "11", "", ""}, {"SDK: в отчёте ?, сейчас ?"}, {}},
        {"the unit tells no build now", recorded, {"HU-1", "M", "11", "30", ""},
         {"сборка: в отчёте vendor/hu:11/B1, сейчас ?"}, {}},
        // A report without the model or the build: the rest decides.
        {"nothing recorded of model and build", {"HU-1", "", "11", "30", ""}, recorded, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(installer::identity_differences(c.recorded, c.now, true), c.with_proof) << c.name;
        EXPECT_EQ(installer::identity_differences(c.recorded, c.now, false), c.without_proof) << c.name;
        EXPECT_EQ(installer::same_unit(c.recorded, c.now), c.with_proof.empty()) << c.name;
    }
}

// A report that holds the identity its run read names the unit by it (the
// model the unit says, not the one adb lists); an older one by its unit's fields.
TEST(UndoSource, TheUnitIsTheIdentityTheRunRead) {
    const auto source = installer::parse_undo_source(R"({"unit": {"serial": "10.0.0.5:5555", "model": "Listed",
        "android_release": "11", "sdk": 30, "identity": {"serialno": "HU-1", "model": "Head Unit",
        "android_release": "11", "sdk": 30, "fingerprint": "vendor/hu:11/B1"}}, "changes": {"values": []}})",
                                                     "r.json");
    EXPECT_TRUE(source.identity_recorded);
    EXPECT_EQ(source.unit.serialno, "HU-1");
    EXPECT_EQ(source.unit.model, "Head Unit");
    EXPECT_EQ(source.unit.sdk, "30");
    EXPECT_EQ(source.unit.fingerprint, "vendor/hu:11/B1");
    const auto older = installer::parse_undo_source(
        R"({"unit": {"serial": "HU-1", "model": "Listed", "android_release": "11", "sdk": 30}, "changes": {"values": []}})",
        "r.json");
    EXPECT_FALSE(older.identity_recorded);
    EXPECT_EQ(older.unit.serialno, "HU-1");
    EXPECT_EQ(older.unit.model, "Listed");
}

}  // namespace

namespace {

// Each row: what an undo (or its plan) did with the values; its closing line.
TEST(UndoWords, TheClosingLineSaysWhatWasPutBackOrIsAlreadyAsBefore) {
    struct Case {
        installer::UndoCounts counts;
        bool plan_only;
        const char* line;
    };
    for (const Case& c : {Case{{88, 0, 0, 0}, false, "   Итог: возвращено 88."},
                          Case{{88, 0, 0, 0}, true, "   Итог: вернуть 88."},
                          Case{{0, 0, 88, 0}, false, "   Итог: возвращать нечего — уже как было: 88."},
                          Case{{0, 0, 88, 0}, true, "   Итог: возвращать нечего — уже как было: 88."},
                          Case{{5, 2, 3, 1}, false, "   Итог: возвращено 5, не вернулось 2, уже как было: 3, оставлено как есть 1."},
                          Case{{0, 0, 0, 4}, false, "   Итог: возвращать нечего — оставлено как есть 4."},
                          Case{{0, 1, 0, 0}, false, "   Итог: не вернулось 1."},
                          Case{{0, 0, 0, 0}, true, "   Итог: возвращать нечего."}}) {
        EXPECT_EQ(installer::undo_summary(c.counts, c.plan_only), c.line)
            << c.counts.restored << "/" << c.counts.not_restored << "/" << c.counts.as_before << "/" << c.counts.kept;
    }
}

// The opening line names the unit the undo acts on, not the report's serial.
TEST(UndoWords, TheOpeningLineNamesTheUnitActedOnWithItsModel) {
    installer::UndoSource source;
    source.file = "logs/a.json";
    source.serial = "127.0.0.1:5555";
    source.action = "deploy";
    source.values.resize(3);
    struct Case {
        std::string model;
        bool plan_only;
        std::string action;
        const char* line;
    };
    for (const Case& c :
         {Case{"Head Unit", false, "deploy", "\n↩ Отмена изменений на ГУ HU-7 (Head Unit) по отчёту logs/a.json (deploy, значений: 3):"},
          Case{"Head Unit", true, "deploy",
               "\n🔎 Что вернёт отмена на ГУ HU-7 (Head Unit) по отчёту logs/a.json (deploy, значений: 3) — ничего не меняет:"},
          Case{"", false, "", "\n↩ Отмена изменений на ГУ HU-7 по отчёту logs/a.json (значений: 3):"}}) {
        source.action = c.action;
        EXPECT_EQ(installer::undo_header(source, "HU-7", c.model, c.plan_only), c.line);
    }
}

}  // namespace
