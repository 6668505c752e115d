// The line that shows a long step moving: what the step is, the writes it has
// had answered and for how long it has run. At a terminal it is one line
// rewritten in place at least once a second and wiped before the next normal
// line; elsewhere (a file, a pipe) a plain line at least every few seconds.
// It goes to the console only: a transcript never gets it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "installer/console_io.h"

namespace installer {

// How often the line is shown, by where it goes.
inline constexpr std::chrono::seconds IN_PLACE_EVERY{1};
inline constexpr std::chrono::seconds PLAIN_EVERY{5};

// What the line knows at one moment.
struct ProgressReading {
    ProgressShow show = ProgressShow::none;
    std::string label;                          // "[3/7] Выдача прав и настройка…"
    std::size_t writes_done = 0;                // writes answered so far in the step
    std::optional<std::size_t> writes_planned;  // none: not known
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point last_shown;  // the last line on the console, the step's start before it
};

// Pure: the line due at `now`, none while it is not (or when nothing is shown):
// "⏳ [3/7] Выдача прав и настройка — записи 120/330, 12 с".
std::optional<std::string> progress_line_due(const ProgressReading& reading, std::chrono::steady_clock::time_point now);

// The progress line of one step while it lives: a thread of its own shows it
// as it falls due, in the console mode of the thread that made it; the line
// is wiped when it ends.
class ProgressLine {
public:
    explicit ProgressLine(std::string label);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The step's words now (a pause within it, ...).
    void relabel(std::string label);
    void count_writes(std::size_t answered);

private:
    void show_while_running();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // the line ends: its thread returns
    ProgressReading reading_;
    std::thread thread_;  // started last, once the reading is whole
};

}  // namespace installer
