/*
 * Keeps one spreadsheet file per local day, with a line for each unit outcome it is given.
 * day_record_row makes the line, and append_day_record adds it to the day's file in the first
 * folder that accepts it. replace_day_record takes an earlier line out, puts the new one at the
 * end and swaps the whole file through rewrite_whole. The earlier line is found by its exact text,
 * so the caller must hold on to the row as it was written.
 */
#include "installer/actions/day_record.h"

#include <cstdio>
#include <system_error>
#include <exception>
#include <fstream>
#include <iterator>

#include "installer/common.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace installer {

namespace {

// A field quoted for the spreadsheet. Text that begins as a formula would
// ("=", "+", "-", "@", a tab or a carriage return) is the unit's or adb's
// text, never a formula of ours: a leading "'" keeps the spreadsheet from
// running it.
std::string field(std::string text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        text.insert(0, "'");
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the text is doubled, so a"b becomes "a""b", and a newline turns into a
        // space, since with_row_replaced takes a newline for the end of a row.
        if (c == '"') quoted += '"';
        quoted += c == '\n' ? ' ' : c;
    }
    return quoted + "\"";
}

}  // namespace

std::string versions_text(const std::vector<std::pair<std::string, std::optional<VersionInfo>>>& versions) {
    std::string text;
    for (const auto& [package, version] : versions) {
        if (!text.empty()) text += ", ";
        text += package + " ";
        // A version without a code counts as not installed, even when it has a name.
        if (!version || !version->version_code) {
            text += "нет";
        } else {
            text += std::to_string(*version->version_code);
            if (version->version_name) text += " (" + *version->version_name + ")";
        }
    }
    return text;
}

std::string result_text(RunResult result) {
    switch (result) {
    case RunResult::success: return "готово";
    case RunResult::needs_attention: return "нужно вмешательство";
    case RunResult::unit_lost: return "ГУ отключилось";
    case RunResult::interrupted: return "прервано";
    default: return "ошибка";
    }
}

std::string day_record_name(const std::tm& local) {
    char name[64];
    std::snprintf(name, sizeof name, "station-%04d-%02d-%02d.csv", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

std::string day_record_header() {
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the
    // Cyrillic text.
    std::string header = "\xEF\xBB\xBF";
    const char* columns[] = {"время",           "серийный номер",   "модель",          "Android",
                             "SDK",             "действие",         "версии до",       "версии после",
                             "итог",            "причина",          "длительность, с", "журнал"};
    for (std::size_t i = 0; i < std::size(columns); ++i) header += (i == 0 ? "" : ";") + field(columns[i]);
    return header + "\r\n";
}

std::string day_record_row(const UnitOutcome& outcome, const std::string& finished_at) {
    const RunReport& report = outcome.report;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", outcome.seconds);
    // The order must follow the columns of day_record_header, as nothing else ties a value to its
    // heading.
    const std::vector<std::string> fields = {finished_at,
                                             outcome.serial,
                                             outcome.model,
                                             report.android_release,
                                             report.sdk,
                                             report.action,
                                             versions_text(report.suite_before),
                                             versions_text(report.suite_after),
                                             result_text(shown_result(outcome)),
                                             outcome.reason,
                                             seconds,
                                             log_name(outcome.transcript)};
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i == 0 ? "" : ";") + field(fields[i]);
    return row + "\r\n";
}

std::string with_row_replaced(std::string text, const std::string& earlier, const std::string& row) {
    // Rows are found whole: at the start of a line and up to its line ending.
    for (std::size_t at = text.find(earlier); at != std::string::npos; at = text.find(earlier, at + 1)) {
        // A match in the middle of a line is passed over and the search goes on one character
        // later; only the first whole row is removed.
        if (at == 0 || text[at - 1] == '\n') {
            text.erase(at, earlier.size());
            break;
        }
    }
    return text + row;
}

bool replace_day_record(const std::filesystem::path& file, const std::string& earlier, const std::string& row) {
    std::string text;
    {
        // Binary mode keeps the \r\n endings that the earlier row must match, and the block closes
        // the file before it is replaced.
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string replaced = with_row_replaced(text, earlier, row);
    // The sizes add up only when nothing was taken out: 500 bytes and a 130-byte row give 630, but
    // 510 if a 120-byte row was removed. An empty earlier row also ends here, with the file
    // untouched.
    if (replaced.size() == text.size() + row.size()) return false;
    return rewrite_whole(file, replaced);
}

bool rewrite_whole(const std::filesystem::path& file, const std::string& text) {
    auto rewritten = file;
    rewritten += ".new";
    {
        std::ofstream out(rewritten, std::ios::binary | std::ios::trunc);
        out << text;
        // The flush brings out write errors such as a full disk while the old file is still in
        // place.
        if (!out.flush()) return false;
    }
    try {
        platform::atomic_replace(rewritten, file);
    } catch (const std::exception&) {
        std::error_code ignored;
        std::filesystem::remove(rewritten, ignored);
        return false;
    }
    return true;
}

std::filesystem::path append_day_record(const std::vector<std::filesystem::path>& folders, const std::tm& local,
                                        const std::string& row) {
    for (const auto& folder : folders) {
        std::error_code error;
        // The error is ignored because append_record's answer decides whether the next folder is
        // tried.
        std::filesystem::create_directories(folder, error);
        auto file = folder / day_record_name(local);
        if (platform::append_record(file, day_record_header(), row)) return file;
    }
    return {};
}

}  // namespace installer
