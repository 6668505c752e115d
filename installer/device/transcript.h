// The transcript of one action on one unit: everything shown on the console
// and every child run (its words, exit status, duration and output). The file
// is opened when the action starts and every text and every run's record goes
// to it (flushed) as it comes, so that a run cut short keeps all it did up to
// its last finished command; text collects in memory only while no file is
// open. The file's name holds the unit's serial, so it is renamed once the
// unit is chosen. A file that cannot be written costs one warning line, and
// the transcript stops writing; the action goes on.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/console_io.h"
#include "platform/calendar.h"

namespace installer {

// One finished (or abandoned) child run as the transcript shows it.
struct RunRecord {
    std::string shown;                   // the program and its words, as a reader wants them
    std::optional<std::string> input;    // the script fed on standard input
    int exit_status = -1;
    bool timed_out = false;
    std::string failure;                 // the run could not be started or read; or "interrupted"
    std::chrono::milliseconds duration{0};
    std::string out;
    std::string err;
    // A command of a shell session fed a script: which one of how many, shown
    // instead of a duration of its own (the session's run is recorded before).
    std::string in_session;
};

// An output longer than `limit` bytes keeps its beginning and its end (each
// about half the limit, cut at character boundaries) around a marker line that
// says how much was left out.
std::string cut_in_middle(std::string_view text, std::size_t limit);

// The moment as ISO 8601 local time with the offset from UTC (the reports' times).
using platform::iso_local_time;

inline constexpr std::size_t TRANSCRIPT_OUTPUT_LIMIT = std::size_t{32} * 1024;

class Transcript final : public ConsoleTee {
public:
    Transcript() = default;

    void console_text(std::string_view text) override;
    void record_run(const RunRecord& run);
    // A line of the program's own for the transcript alone (not shown on the
    // console), on a line of its own: "[TEXT]".
    void note(std::string_view line);

    // Writes what collected so far to the first of the files that can be
    // written and keeps it open; false (after one warning line) when none can.
    bool open_file(const std::vector<std::filesystem::path>& candidates);
    // The file when it is open and still writable.
    std::optional<std::filesystem::path> file() const;
    // Gives the open file another name (in the same folder: the unit's serial
    // is known now) and goes on writing to it; false when it keeps its name.
    bool rename_file(const std::filesystem::path& path);
    // Closes the file (the text written so far stays).
    void close();
    // Closes the file and removes it (the action left nothing to keep).
    void discard();

private:
    void write(std::string_view text);
    void fail();

    std::string pending_;  // before the file is open
    std::ofstream file_;
    std::filesystem::path path_;
    bool open_ = false;
    bool failed_ = false;
    bool at_line_start_ = true;
};

}  // namespace installer
