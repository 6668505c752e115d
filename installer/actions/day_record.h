// The station's record of a day: one CSV file per day in the logs folder
// ("station-YYYY-MM-DD.csv"), a row per finished run, for a spreadsheet:
// UTF-8 with a byte order mark, fields separated by ";" and quoted.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/actions/several_units.h"

namespace installer {

// Pure: the words a record shows for a run's result ("готово", "нужно вмешательство", ...).
std::string result_text(RunResult result);

// Pure: "com.corvane.client 12 (1.2), com.mapline.navigator нет".
std::string versions_text(const std::vector<std::pair<std::string, std::optional<VersionInfo>>>& versions);

// "station-2026-12-17.csv" for the local day of `when`.
std::string day_record_name(const std::tm& local);

// The file's first bytes: the byte order mark and the header row.
std::string day_record_header();

// Pure: one row (with its line ending) for a finished run that ended at
// `finished_at` (ISO 8601 local time).
std::string day_record_row(const UnitOutcome& outcome, const std::string& finished_at);

// Pure: the day file's text with the row `earlier` (whole, with its line
// ending) taken out and `row` appended.
std::string with_row_replaced(std::string text, const std::string& earlier, const std::string& row);

// A unit's later run of the shift replaces its earlier row in the day's file
// (the file is rewritten beside itself and moved into place); false when the
// earlier row is not in the file or the file could not be rewritten.
bool replace_day_record(const std::filesystem::path& file, const std::string& earlier, const std::string& row);

// Writes `text` beside `file` and moves it into place (the file is whole or
// as it was at every moment); false when it could not.
bool rewrite_whole(const std::filesystem::path& file, const std::string& text);

// Appends the row to the day's file in the first logs folder that takes it;
// the file's path, or empty when no folder took it.
std::filesystem::path append_day_record(const std::vector<std::filesystem::path>& folders, const std::tm& local,
                                        const std::string& row);

}  // namespace installer
