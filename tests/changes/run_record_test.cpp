// A run's record read back as undo takes it: a write that was sent counts as
// a change whether or not its answer came (a killed run's last writes have
// none), a refused one does not, the values read at the end are kept, and a
// torn last line costs only itself.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/changes/run_record.h"

namespace {
namespace run_record {

using installer::RecordedWrite;

const std::vector<std::string> PUT_3 = {"shell", "settings", "put", "global", "stay_on_while_plugged_in", "3"};
const std::vector<std::string> PUT_7 = {"shell", "settings", "put", "global", "stay_on_while_plugged_in", "7"};
const std::vector<std::string> PUT_LOCATION = {"shell", "settings", "put", "secure", "location_mode", "3"};

RecordedWrite write_of(const std::vector<std::string>& words, std::optional<std::string> before) {
    return {words, *installer::subject_of_write(words), std::move(before), false, false};
}

RecordedWrite settled(RecordedWrite write, bool ok) {
    write.answered = true;
    write.ok = ok;
    return write;
}

std::string head() {
    return installer::record_head_line({"deploy", "R58M0REC", "HU", "9", "28", "2027-01-03T10:00:00+03:00", "1.0.0", 42,
                                        "R58M0REC", "Head Unit", "vendor/hu:9/B1"});
}

struct ValueSeen {
    std::string name;
    std::optional<std::string> before;
    std::optional<std::string> wrote;
    std::optional<std::string> after;
    bool operator==(const ValueSeen&) const = default;
};

void PrintTo(const ValueSeen& value, std::ostream* out) {
    *out << value.name << " before=" << value.before.value_or("none") << " wrote=" << value.wrote.value_or("none")
         << " after=" << value.after.value_or("none");
}

struct RecordCase {
    const char* name;
    std::string lines;  // after the head
    std::vector<ValueSeen> values;
};

class RunRecordCases : public testing::TestWithParam<RecordCase> {};

TEST_P(RunRecordCases, ValuesAsUndoTakesThem) {
    const auto source = installer::parse_run_record(head() + GetParam().lines, "the record");
    EXPECT_EQ(source.serial, "R58M0REC");
    EXPECT_EQ(source.action, "deploy");
    EXPECT_EQ(source.file, "the record");
    // The unit as the run's start read it, which an undo under another serial checks.
    EXPECT_TRUE(source.identity_recorded);
    EXPECT_EQ(source.unit.serialno, "R58M0REC");
    EXPECT_EQ(source.unit.model, "Head Unit");
    EXPECT_EQ(source.unit.release, "9");
    EXPECT_EQ(source.unit.sdk, "28");
    EXPECT_EQ(source.unit.fingerprint, "vendor/hu:9/B1");
    std::vector<ValueSeen> seen;
    for (const auto& value : source.values) seen.push_back({value.subject.name, value.before, value.wrote, value.after});
    EXPECT_EQ(seen, GetParam().values);
}

const RecordedWrite SENT_3 = write_of(PUT_3, "0");

INSTANTIATE_TEST_SUITE_P(
    Records, RunRecordCases,
    testing::Values(
        RecordCase{"SentWithoutAnAnswerMayHaveChanged", installer::record_write_line(0, SENT_3),
                   {{"stay_on_while_plugged_in", "0", "3", std::nullopt}}},
        RecordCase{"RefusedChangedNothing",
                   installer::record_write_line(0, SENT_3) + installer::record_outcome_line(0, settled(SENT_3, false)),
                   {}},
        RecordCase{"DoneAndReadAtTheEnd",
                   installer::record_write_line(0, SENT_3) + installer::record_outcome_line(0, settled(SENT_3, true)) +
                       installer::record_after_line({settled(SENT_3, true)},
                                                    {{SENT_3.subject, "0", "3", true, "3"}}),
                   {{"stay_on_while_plugged_in", "0", "3", "3"}}},
        RecordCase{"ATornLastLineIsLeftOut",
                   installer::record_write_line(0, SENT_3) + "{\"record\":\"write\",\"index\":1,\"comm",
                   {{"stay_on_while_plugged_in", "0", "3", std::nullopt}}},
        RecordCase{"TwoWritesOfOneValueKeepTheFirstValueBefore",
                   installer::record_write_line(0, SENT_3) + installer::record_outcome_line(0, settled(SENT_3, true)) +
                       installer::record_write_line(1, write_of(PUT_7, "3")) +
                       installer::record_write_line(2, write_of(PUT_LOCATION, std::nullopt)),
                   {{"stay_on_while_plugged_in", "0", "7", std::nullopt},
                    {"location_mode", std::nullopt, "3", std::nullopt}}}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(RunRecord, OnlyARecordsTextIsTakenAndItsEndIsSeen) {
    EXPECT_THROW(installer::parse_run_record("", "f"), std::runtime_error);
    EXPECT_THROW(installer::parse_run_record("{\"unit\":{\"serial\":\"X\"},\"changes\":{\"values\":[]}}\n", "f"),
                 std::runtime_error);
    EXPECT_THROW(installer::parse_run_record(installer::record_head_line({}), "f"), std::runtime_error);
    EXPECT_FALSE(installer::summarize_run_record("{\"unit\":{}}").has_value());

    const std::string cut = head() + installer::record_write_line(0, SENT_3);
    const auto running = installer::summarize_run_record(cut);
    ASSERT_TRUE(running.has_value());
    EXPECT_FALSE(running->finished);
    EXPECT_EQ(running->writes, 1u);
    EXPECT_EQ(running->head.pid, 42);
    EXPECT_EQ(running->head.started_at, "2027-01-03T10:00:00+03:00");
    EXPECT_TRUE(installer::summarize_run_record(cut + installer::record_end_line("interrupted", "terminate"))->finished);
}

}  // namespace run_record
}  // namespace
