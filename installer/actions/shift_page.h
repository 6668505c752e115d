// The shift's page: one HTML file a workshop lead opens in a browser (from a
// USB stick, with no network), one row per unit by its last run: its verdict
// by colour and word, what needs a hand and why, the time it took, the
// versions installed and links to its transcript and report; above them the
// day's counts. The page needs nothing outside itself (no scripts, fonts,
// images or style sheets) and is written from the same outcomes as the day's
// CSV, never from the CSV.
#pragma once

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/actions/several_units.h"

namespace installer {

struct ShiftPage {
    std::string title;                // "Смена 2027-01-03"
    std::vector<UnitOutcome> runs;    // every run of the shift in order; each unit is shown by its last
    std::set<std::string> running;    // units being worked on again now (not counted as done)
    std::filesystem::path folder;     // where the page lies: its links are relative to it
};

// Pure: text made safe inside an HTML element or a quoted attribute.
std::string html_escaped(std::string_view text);

// Pure: the link from a page in `folder` to `file` (UTF-8), relative, each
// part percent-encoded: "logs/deploy%20A.log". Empty for an empty file.
std::string relative_link(const std::string& file, const std::filesystem::path& folder);

// Pure: the whole page (UTF-8, with its own style).
std::string shift_page_html(const ShiftPage& page);

// The page of a day's record: "shift-2027-01-03.html" beside "station-2027-01-03.csv".
std::filesystem::path page_beside(const std::filesystem::path& day_record);

// Writes the page of a day's record beside it (whole beside itself, then moved
// into place), from the runs whose rows the record holds; false when it could not.
bool write_day_page(const std::filesystem::path& day_record, const std::vector<UnitOutcome>& runs,
                    const std::set<std::string>& running);

// After a run on several units: their page in the first logs folder that
// takes it ("units-2027-01-03-210501.html"), said on the console.
void show_units_page(const InstallerConfig& kit, const std::vector<UnitOutcome>& outcomes);

}  // namespace installer
