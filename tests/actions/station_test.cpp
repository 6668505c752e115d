// Station mode's bookkeeping over successive device lists, and the day's
// record rows a spreadsheet reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/actions/day_record.h"
#include "installer/actions/station.h"

namespace {

using installer::AttachedDevice;
using installer::WatchBook;

std::vector<std::string> serials(const std::vector<AttachedDevice>& devices) {
    std::vector<std::string> found;
    for (const auto& device : devices) found.push_back(device.serial);
    return found;
}

using List = std::vector<AttachedDevice>;
using Names = std::vector<std::string>;

// One bench session, list by list: what starts, what gets advice, what left.
TEST(WatchBookTest, UnitsRunOnceWhileAttachedAndAgainAfterComingBack) {
    WatchBook book;
    struct Step {
        const char* what;
        List listed;
        std::vector<std::pair<std::string, installer::RunResult>> ended;  // runs that end after this list
        Names start, advise, left;
    };
    const AttachedDevice a{"A", "device", "m"}, b{"B", "device", "m"}, b_off{"B", "offline", ""},
        c_key{"C", "unauthorized", ""}, c{"C", "device", "m"};
    const std::vector<Step> steps = {
        {"A plugged", {a}, {}, {"A"}, {}, {}},
        {"A still running: not started twice", {a}, {{"A", installer::RunResult::success}}, {}, {}, {}},
        {"A finished and attached: left alone", {a}, {}, {}, {}, {}},
        {"B plugged, C waits for the key", {a, b, c_key}, {}, {"B"}, {"C"}, {}},
        {"C's advice is not repeated; B goes offline mid-run", {a, b_off, c_key}, {{"B", installer::RunResult::unit_lost}}, {}, {}, {}},
        {"C accepted; B back: both run", {a, b, c}, {{"B", installer::RunResult::success}, {"C", installer::RunResult::failure}}, {"B", "C"}, {}, {}},
        {"A unplugged", {b, c}, {}, {}, {}, {"A"}},
        {"A plugged again: runs again", {a, b, c}, {}, {"A"}, {}, {}},
        {"C listed unauthorized after its run: left alone until it leaves", {a, b, c_key}, {}, {}, {}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto moves = installer::next_moves(book, step.listed);
        EXPECT_EQ(serials(moves.start), step.start);
        EXPECT_EQ(serials(moves.advise), step.advise);
        EXPECT_EQ(moves.left, step.left);
        for (const auto& [serial, result] : step.ended) installer::note_run_end(book, serial, result);
    }
}

TEST(WatchBookTest, TallyLine) {
    EXPECT_EQ(installer::tally_line({7, 1, 2}), "готово 7, ошибок 1, в работе 2");
}

TEST(DayRecordTest, HeaderRowsAndFileNameAreWhatASpreadsheetReads) {
    const std::string header = installer::day_record_header();
    EXPECT_TRUE(header.starts_with("\xEF\xBB\xBF\"время\";\"серийный номер\";\"модель\";")) << header;
    EXPECT_TRUE(header.ends_with("\"журнал\"\r\n")) << header;

    installer::UnitOutcome outcome;
    outcome.serial = "127.0.0.1:5555";
    outcome.model = "=HYPERLINK(\"http://x\")";  // the unit's own text, never a formula
    outcome.result = installer::RunResult::failure;
    outcome.reason = "шаг «install»: Install failed: \"disk\"\nfull";
    outcome.seconds = 41.6;
    outcome.transcript = "/logs/x.log";
    outcome.report.android_release = "11";
    outcome.report.sdk = "30";
    outcome.report.action = "deploy";
    outcome.report.suite_before = {{"com.corvane.client", std::nullopt}};
    outcome.report.suite_after = {{"com.corvane.client", installer::VersionInfo{std::nullopt, 42, "4.2"}}};
    EXPECT_EQ(installer::day_record_row(outcome, "2026-12-17T09:00:00+03:00"),
              "\"2026-12-17T09:00:00+03:00\";\"127.0.0.1:5555\";\"'=HYPERLINK(\"\"http://x\"\")\";\"11\";\"30\";"
              "\"deploy\";\"com.corvane.client нет\";\"com.corvane.client 42 (4.2)\";\"ошибка\";"
              "\"шаг «install»: Install failed: \"\"disk\"\" full\";\"42\";\"x.log\"\r\n");

    // A run that ended with a warning needs a hand, the warning its reason.
    outcome.result = installer::RunResult::success;
    outcome.reason = "основное приложение не запустилось";
    outcome.report.warnings = {outcome.reason};
    EXPECT_TRUE(installer::day_record_row(outcome, "t").ends_with(
        "\"нужно вмешательство\";\"основное приложение не запустилось\";\"42\";\"x.log\"\r\n"));

    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 7;
    EXPECT_EQ(installer::day_record_name(day), "station-2026-12-07.csv");
}

TEST(DayRecordTest, AUnitRunAgainKeepsOneRowItsLastRuns) {
    const std::string header = installer::day_record_header();
    const std::string a1 = "\"a\";\"отключилось\"\r\n", b = "\"b\";\"готово\"\r\n", a2 = "\"a\";\"готово\"\r\n";
    EXPECT_EQ(installer::with_row_replaced(header + a1 + b, a1, a2), header + b + a2);
    // Only a whole row is taken: a row that merely ends like the earlier one stays.
    const std::string other = "\"x\";" + a1;
    EXPECT_EQ(installer::with_row_replaced(header + other + a1, a1, a2), header + other + a2);
}

TEST(WatchBookTest, TheShiftsTallyCountsEachUnitOnceByItsLastRun) {
    using installer::RunResult;
    installer::UnitOutcome warned{"W", "", RunResult::success, 0, "", "", {}};
    warned.report.warnings = {"откройте вручную"};
    const std::vector<installer::UnitOutcome> runs = {{"A", "", RunResult::unit_lost, 0, "", "", {}},
                                                      {"B", "", RunResult::failure, 0, "", "", {}},
                                                      warned,
                                                      {"A", "", RunResult::success, 0, "", "", {}},
                                                      {"B", "", RunResult::success, 0, "", "", {}}};
    const auto tally = installer::shift_tally(runs, {"B"});
    EXPECT_EQ(installer::tally_line(tally), "готово 1, ошибок 0, в работе 1, нужно вмешательство 1");
}

}  // namespace
