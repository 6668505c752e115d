// The shift's page as text: what a run's outside text becomes in it (serials,
// reasons and file names are the unit's, adb's or the disk's), its counts,
// one row per unit by its last run with the verdict's colour and word, and
// links that stay inside the logs folder.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/actions/shift_page.h"

namespace {

namespace fs = std::filesystem;
using installer::RunResult;
using installer::ShiftPage;
using installer::UnitOutcome;

UnitOutcome run(std::string serial, RunResult result, std::string reason = {}, std::vector<std::string> warnings = {}) {
    UnitOutcome outcome;
    outcome.serial = std::move(serial);
    outcome.model = "HU-7";
    outcome.result = result;
    outcome.reason = std::move(reason);
    outcome.seconds = 12;
    outcome.report.warnings = std::move(warnings);
    return outcome;
}

// The page's unit rows, each from its opening tag to its end.
std::vector<std::string> rows_of(const std::string& html) {
    std::vector<std::string> rows;
    for (auto at = html.find("<tr class=\"unit "); at != std::string::npos; at = html.find("<tr class=\"unit ", at + 1)) {
        rows.push_back(html.substr(at, html.find("</tr>", at) - at));
    }
    return rows;
}

std::string page_of(std::vector<UnitOutcome> runs, std::set<std::string> running = {}) {
    return installer::shift_page_html(ShiftPage{"Смена 2027-01-03", std::move(runs), std::move(running), "/logs"});
}

TEST(ShiftPageTest, OutsideTextIsEscaped) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"&", "&quot;&amp;"},
        {"it's", "it&#39;s"},
        {"&amp;", "&amp;amp;"},
        {"устройство отключилось", "устройство отключилось"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::html_escaped(c.text), c.escaped) << c.text;
}

TEST(ShiftPageTest, AHostileSerialReasonAndWarningStayText) {
    UnitOutcome hostile = run("<script>x</script>", RunResult::success, "\"&<b>", {"\"&<b>", "<img src=x>"});
    hostile.model = "<i>m</i>";
    hostile.transcript = "/logs/deploy \"<x>&.log";
    const std::string html = page_of({hostile});
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("<i>"), std::string::npos) << html;
    EXPECT_EQ(html.find("\"&<b>"), std::string::npos) << html;
    const auto rows = rows_of(html);
    ASSERT_EQ(rows.size(), 1u) << html;
    for (const char* shown : {"&lt;script&gt;x&lt;/script&gt;", "&quot;&amp;&lt;b&gt;", "&lt;img src=x&gt;",
                              "&lt;i&gt;m&lt;/i&gt;", "href=\"deploy%20%22%3Cx%3E%26.log\""}) {
        EXPECT_NE(rows[0].find(shown), std::string::npos) << shown << "\n" << rows[0];
    }
}

TEST(ShiftPageTest, EachResultHasItsColourAndTheRecordsWord) {
    const struct {
        UnitOutcome outcome;
        const char* css_class;
        const char* word;
    } cases[] = {
        {run("A", RunResult::success), "ready", "готово"},
        {run("B", RunResult::success, "новее оставлено", {"новее оставлено"}), "hand", "нужно вмешательство"},
        {run("C", RunResult::needs_attention, "нет прав"), "hand", "нужно вмешательство"},
        {run("D", RunResult::failure, "установка не прошла"), "failed", "ошибка"},
        {run("E", RunResult::unit_lost, "adb потерял устройство"), "failed", "ГУ отключилось"},
        {run("F", RunResult::interrupted), "failed", "прервано"},
    };
    for (const auto& c : cases) {
        const auto rows = rows_of(page_of({c.outcome}));
        ASSERT_EQ(rows.size(), 1u) << c.outcome.serial;
        EXPECT_TRUE(rows[0].starts_with(std::string("<tr class=\"unit ") + c.css_class + "\">")) << rows[0];
        EXPECT_NE(rows[0].find(std::string("<td class=\"verdict\">") + c.word), std::string::npos) << rows[0];
        if (!c.outcome.reason.empty()) {
            EXPECT_NE(rows[0].find(c.outcome.reason), std::string::npos) << rows[0];
        }
    }
}

TEST(ShiftPageTest, OneRowPerUnitByItsLastRunInThePlaceOfItsFirst) {
    const auto rows = rows_of(page_of({run("A", RunResult::unit_lost, "отключилось"), run("B", RunResult::success),
                                       run("A", RunResult::success), run("C", RunResult::failure, "сбой")}));
    ASSERT_EQ(rows.size(), 3u);
    const char* expected[][2] = {{"A", "ready"}, {"B", "ready"}, {"C", "failed"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find(std::string("<td class=\"serial\">") + expected[i][0] + "<br>"), std::string::npos)
            << rows[i];
        EXPECT_TRUE(rows[i].starts_with(std::string("<tr class=\"unit ") + expected[i][1])) << rows[i];
    }
}

TEST(ShiftPageTest, TheHeaderCountsEachUnitOnceAndTheOnesRunningAgain) {
    const std::string html = page_of({run("A", RunResult::failure, "сбой"), run("B", RunResult::success),
                                      run("A", RunResult::success), run("C", RunResult::success, "w", {"w"}),
                                      run("D", RunResult::unit_lost, "ушло"), run("E", RunResult::success)},
                                     {"E"});
    for (const char* count : {"устройств: <b>5</b>", "готово: <b>2</b>", "нужно вмешательство: <b>1</b>",
                              "ошибок: <b>1</b>", "в работе: <b>1</b>"}) {
        EXPECT_NE(html.find(count), std::string::npos) << count << "\n" << html;
    }
    // E's row stays its last finished run's, marked as running again.
    const auto rows = rows_of(html);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[4].find("(в работе снова)"), std::string::npos) << rows[4];
    EXPECT_EQ(page_of({run("A", RunResult::success)}).find("в работе:"), std::string::npos);
}

TEST(ShiftPageTest, LinksAreRelativeToThePageAndEncoded) {
    const struct {
        const char* file;
        fs::path folder;
        const char* link;
    } cases[] = {
        {"/logs/deploy-A.log", "/logs", "deploy-A.log"},
        {"/logs/units/deploy A.json", "/logs", "units/deploy%20A.json"},
        {"/usb/logs/a.log", "/usb/pages", "../logs/a.log"},
        {"/logs/журнал.log", "/logs", "%D0%B6%D1%83%D1%80%D0%BD%D0%B0%D0%BB.log"},
        {"/logs/a\"&<>#?.log", "/logs", "a%22%26%3C%3E%23%3F.log"},
        {"", "/logs", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::relative_link(c.file, c.folder), c.link) << c.file;
}

TEST(ShiftPageTest, ARowLinksItsTranscriptAndReportAndShowsTimeAndVersions) {
    UnitOutcome done = run("A", RunResult::success);
    done.seconds = 78.4;
    done.transcript = "/logs/2027-01-03_deploy_A.log";
    done.report.suite_after = {{"com.corvane.client", installer::VersionInfo{{}, 12, "1.2"}},
                               {"com.mapline.navigator", std::nullopt}};
    const auto rows = rows_of(page_of({done, run("B", RunResult::failure, "сбой")}));
    ASSERT_EQ(rows.size(), 2u);
    for (const char* shown : {"<a href=\"2027-01-03_deploy_A.log\">журнал</a>",
                              "<a href=\"2027-01-03_deploy_A.json\">отчёт</a>", "1 мин 18 с",
                              "com.corvane.client 12 (1.2), com.mapline.navigator нет"}) {
        EXPECT_NE(rows[0].find(shown), std::string::npos) << shown << "\n" << rows[0];
    }
    // A unit whose run wrote no files links nothing.
    EXPECT_EQ(rows[1].find("<a "), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("12 с"), std::string::npos) << rows[1];
}

TEST(ShiftPageTest, ThePageNeedsNothingFromOutside) {
    UnitOutcome done = run("A", RunResult::success);
    done.transcript = "/logs/a.log";
    const std::string html = page_of({done});
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html;
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<style>"), std::string::npos);
    for (const char* outside : {"<script", "<link", "src=", "http:", "https:", "url(", "@import", "file:"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
}

TEST(ShiftPageTest, TheDaysPageLiesBesideItsRecordNamedByItsDay) {
    EXPECT_EQ(installer::page_beside("/usb/logs/station-2027-01-03.csv"), fs::path("/usb/logs/shift-2027-01-03.html"));
    EXPECT_EQ(installer::page_beside("station-2026-12-31.csv"), fs::path("shift-2026-12-31.html"));
}

}  // namespace
