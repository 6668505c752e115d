#include "installer/actions/shift_page.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "installer/actions/day_record.h"
#include "installer/actions/station.h"
#include "installer/console_io.h"
#include "platform/calendar.h"
#include "platform/paths.h"

namespace installer {

namespace {

// The page's look, all of it here: no file of its own, nothing fetched.
constexpr std::string_view page_style = R"(
body { font: 15px/1.4 sans-serif; margin: 16px; color: #1d1d1d; background: #fafafa; }
h1 { font-size: 20px; margin: 0 0 8px; }
.counts span { display: inline-block; margin: 0 8px 8px 0; padding: 4px 10px; border-radius: 4px; }
table { border-collapse: collapse; width: 100%; background: #fff; }
th, td { border: 1px solid #c8c8c8; padding: 6px 8px; text-align: left; vertical-align: top; }
th { background: #ececec; }
.ready { background: #d8f0dc; }
.hand { background: #fff0c2; }
.failed { background: #f9d3d3; }
td.verdict { font-weight: bold; white-space: nowrap; }
.ready td.verdict { color: #14602a; }
.hand td.verdict { color: #7a5200; }
.failed td.verdict { color: #9b1010; }
td.serial { font-family: monospace; }
ul { margin: 0; padding-left: 18px; }
)";

// A unit's verdict as the page colours it: ready, needs a hand, or failed
// (every other ending: an error, a unit that left, an interrupted run).
std::string_view verdict_class(RunResult shown) {
    if (shown == RunResult::success) return "ready";
    return shown == RunResult::needs_attention ? "hand" : "failed";
}

std::string duration_text(double seconds) {
    const long whole = seconds < 0 ? 0 : std::lround(seconds);
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%ld с", whole);
    } else {
        std::snprintf(text, sizeof text, "%ld мин %02ld с", whole / 60, whole % 60);
    }
    return text;
}

std::string cell(std::string_view css_class, const std::string& html) {
    return "<td class=\"" + std::string(css_class) + "\">" + html + "</td>";
}

std::string link(const std::string& file, const std::filesystem::path& folder, std::string_view words) {
    const std::string target = relative_link(file, folder);
    if (target.empty()) return {};
    return "<a href=\"" + html_escaped(target) + "\">" + std::string(words) + "</a>";
}

// What needs a hand and why: the run's reason, then its other warnings.
std::string needs_text(const UnitOutcome& outcome) {
    std::vector<std::string> items;
    if (!outcome.reason.empty()) items.push_back(outcome.reason);
    for (const auto& warning : outcome.report.warnings) {
        if (warning != outcome.reason) items.push_back(warning);
    }
    if (items.empty()) return "—";
    if (items.size() == 1) return html_escaped(items.front());
    std::string list = "<ul>";
    for (const auto& item : items) list += "<li>" + html_escaped(item) + "</li>";
    return list + "</ul>";
}

std::string unit_row(const UnitOutcome& outcome, const std::filesystem::path& folder, bool running) {
    const RunResult shown = shown_result(outcome);
    std::string verdict = html_escaped(result_text(shown));
    if (running) verdict += "<br>(в работе снова)";
    std::string unit = html_escaped(outcome.serial);
    if (!outcome.model.empty()) unit += "<br>" + html_escaped(outcome.model);
    const std::string versions = versions_text(outcome.report.suite_after);
    std::string links = link(outcome.transcript, folder, "журнал");
    if (!outcome.transcript.empty()) {
        const auto report = platform::path_from_utf8(outcome.transcript).replace_extension(".json");
        const std::string to_report = link(platform::path_to_utf8(report), folder, "отчёт");
        links += links.empty() || to_report.empty() ? to_report : " · " + to_report;
    }
    return "<tr class=\"unit " + std::string(verdict_class(shown)) + "\">" + cell("verdict", verdict) +
           cell("serial", unit) + cell("needs", needs_text(outcome)) + cell("time", duration_text(outcome.seconds)) +
           cell("versions", versions.empty() ? "—" : html_escaped(versions)) +
           cell("links", links.empty() ? "—" : links) + "</tr>\n";
}

std::string counts_html(const WatchTally& tally, std::size_t units) {
    const auto count = [](std::string_view css_class, std::string_view words, int n) {
        return "<span class=\"" + std::string(css_class) + "\">" + std::string(words) + ": <b>" + std::to_string(n) +
               "</b></span>";
    };
    std::string html = "<p class=\"counts\">" + count("units", "устройств", static_cast<int>(units)) +
                       count("ready", result_text(RunResult::success), tally.done) +
                       count("hand", result_text(RunResult::needs_attention), tally.needs_hand) +
                       count("failed", "ошибок", tally.failed);
    if (tally.running > 0) html += count("running", "в работе", tally.running);
    return html + "</p>\n";
}

}  // namespace

std::string html_escaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string relative_link(const std::string& file, const std::filesystem::path& folder) {
    if (file.empty()) return {};
    const auto path = platform::path_from_utf8(file);
    auto relative = path.lexically_relative(folder);
    // On another drive there is no relative way: the file's name, as it
    // lies beside the page when the logs folder is copied whole.
    if (relative.empty()) relative = path.filename();
    std::string link;
    for (const auto& part : relative) {
        if (!link.empty()) link += '/';
        for (const unsigned char c : platform::path_to_utf8(part)) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~';
            if (plain) {
                link += static_cast<char>(c);
            } else {
                char encoded[4];
                std::snprintf(encoded, sizeof encoded, "%%%02X", c);
                link += encoded;
            }
        }
    }
    return link;
}

std::string shift_page_html(const ShiftPage& page) {
    const std::vector<UnitOutcome> units = last_runs(page.runs);
    std::string html = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       html_escaped(page.title) + "</title>\n<style>" + std::string(page_style) +
                       "</style>\n</head>\n<body>\n<h1>" + html_escaped(page.title) + "</h1>\n" +
                       counts_html(shift_tally(page.runs, page.running), units.size());
    html += "<table>\n<thead><tr><th>Итог</th><th>Устройство</th><th>Что нужно сделать и почему</th>"
            "<th>Время</th><th>Версии после</th><th>Файлы</th></tr></thead>\n<tbody>\n";
    for (const auto& outcome : units) html += unit_row(outcome, page.folder, page.running.contains(outcome.serial));
    return html + "</tbody>\n</table>\n</body>\n</html>\n";
}

namespace {

// "2027-01-03" of "station-2027-01-03.csv".
std::string record_day(const std::filesystem::path& day_record) {
    std::string day = platform::path_to_utf8(day_record.stem());
    if (day.starts_with("station-")) day.erase(0, std::string_view("station-").size());
    return day;
}

}  // namespace

std::filesystem::path page_beside(const std::filesystem::path& day_record) {
    return day_record.parent_path() / platform::path_from_utf8("shift-" + record_day(day_record) + ".html");
}

bool write_day_page(const std::filesystem::path& day_record, const std::vector<UnitOutcome>& runs,
                    const std::set<std::string>& running) {
    const ShiftPage page{"Смена " + record_day(day_record), runs, running, day_record.parent_path()};
    return rewrite_whole(page_beside(day_record), shift_page_html(page));
}

void show_units_page(const InstallerConfig& kit, const std::vector<UnitOutcome>& outcomes) {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::local_time(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char name[64];
    std::strftime(name, sizeof name, "units-%Y-%m-%d-%H%M%S.html", &local);
    for (const auto& folder : log_folders(kit)) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const ShiftPage page{"Устройства " + std::string(stamp), outcomes, {}, folder};
        if (rewrite_whole(folder / name, shift_page_html(page))) {
            print_line("📄 Страница итога: " + platform::path_to_utf8(folder / name));
            return;
        }
    }
}

}  // namespace installer
