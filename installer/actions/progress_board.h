// Progress lines of unit threads, shown by the thread that started them (one
// writer, in the console mode of the run). A busy unit that has shown nothing
// for HEARTBEAT gets a line with what it is doing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace installer {

class ProgressBoard {
public:
    static constexpr std::chrono::seconds HEARTBEAT{5};

    void post(const std::string& serial, std::string line);
    // What the unit is doing now (a step that starts, a pause); shown only
    // when the unit has been silent for HEARTBEAT.
    void doing(const std::string& serial, std::string what);
    void unit_done(const std::string& serial);
    // Shows the lines as they come until `units` units are done in all.
    void show_until_done(std::size_t units);
    // Shows the lines as they come for `wait`, or until a unit is done.
    void show_for(std::chrono::milliseconds wait);

private:
    struct Busy {
        std::chrono::steady_clock::time_point last_line = std::chrono::steady_clock::now();
        std::string doing;
    };
    // Adds the heartbeats due and prints what is queued (the lock is let go
    // while a line is printed).
    void show_queued(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::map<std::string, Busy> busy_;
    std::size_t done_ = 0;
};

}  // namespace installer
