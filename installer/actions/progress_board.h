// Progress lines of unit threads, shown by the thread that started them (one
// writer, in the console mode of the run). What a unit is doing is shown once
// when it changes, with the time the unit has been at work; a busy unit that
// has shown nothing for HEARTBEAT gets one line with its time so far.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace installer {

// One unit at work, as the board keeps it.
struct BoardUnit {
    std::chrono::steady_clock::time_point started;    // the unit's first line or word on the board
    std::chrono::steady_clock::time_point last_line;  // the unit's last line shown
    std::string doing;                                // what it is doing now; empty: not told
    bool doing_shown = true;                          // `doing` has been shown since it last changed
};

// Pure: the line the board owes a unit at `now`: what it is doing, once after
// a change, or again once it has been silent for HEARTBEAT; each with the
// whole seconds since the unit started ("   SERIAL: … [3/7] Выдача прав… 12 с").
// None while neither is due.
std::optional<std::string> board_line_due(std::string_view serial, const BoardUnit& unit,
                                          std::chrono::steady_clock::time_point now);

class ProgressBoard {
public:
    static constexpr std::chrono::seconds HEARTBEAT{5};

    void post(const std::string& serial, std::string line);
    // What the unit is doing now (a step that starts, a pause); shown once
    // with the unit's time so far.
    void doing(const std::string& serial, std::string what);
    void unit_done(const std::string& serial);
    // Shows the lines as they come until `units` units are done in all.
    void show_until_done(std::size_t units);
    // Shows the lines as they come for `wait`, or until a unit is done.
    void show_for(std::chrono::milliseconds wait);

private:
    // The unit's entry, started now when it has none.
    BoardUnit& unit(const std::string& serial);
    // Adds the lines due and prints what is queued (the lock is let go
    // while a line is printed).
    void show_queued(std::unique_lock<std::mutex>& lock);
    bool anything_due() const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::map<std::string, BoardUnit> busy_;
    std::size_t done_ = 0;
};

}  // namespace installer
