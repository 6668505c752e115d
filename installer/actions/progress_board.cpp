/*
 * Unit threads queue lines and state under one mutex, and the thread inside show_until_done or
 * show_for turns them into console output. post, doing and unit_done change the shared queue, the
 * busy map or the done count, then wake the waiting thread. show_until_done also wakes every
 * second, which lets a silent unit's line appear with no notification. unit, anything_due and
 * show_queued take no lock themselves, so the caller must hold it.
 */
#include "installer/actions/progress_board.h"

#include <algorithm>
#include <utility>

#include "installer/console_io.h"

namespace installer {

std::optional<std::string> board_line_due(std::string_view serial, const BoardUnit& unit,
                                          std::chrono::steady_clock::time_point now) {
    // A fresh entry counts as shown, so a unit that only posts lines gets its first timed line
    // after 5 s of silence; a change of `doing` skips that wait.
    if (unit.doing_shown && now - unit.last_line < ProgressBoard::HEARTBEAT) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - unit.started).count();
    return "   " + std::string(serial) + ": … " + (unit.doing.empty() ? std::string("работает") : unit.doing) + " " +
           std::to_string(seconds) + " с";
}

BoardUnit& ProgressBoard::unit(const std::string& serial) {
    const auto found = busy_.find(serial);
    if (found != busy_.end()) return found->second;
    const auto now = std::chrono::steady_clock::now();
    return busy_.emplace(serial, BoardUnit{now, now, {}, true}).first->second;
}

void ProgressBoard::post(const std::string& serial, std::string line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    unit(serial).last_line = std::chrono::steady_clock::now();
    changed_.notify_one();
}

void ProgressBoard::doing(const std::string& serial, std::string what) {
    const std::lock_guard lock(mutex_);
    BoardUnit& busy = unit(serial);
    // Telling the same thing twice prints nothing new and leaves the heartbeat timing as it was.
    if (busy.doing == what) return;
    busy.doing = std::move(what);
    busy.doing_shown = false;
    changed_.notify_one();
}

void ProgressBoard::unit_done(const std::string& serial) {
    const std::lock_guard lock(mutex_);
    // Lines already posted stay in the queue and are still printed, while a `doing` not yet shown
    // goes with the entry.
    busy_.erase(serial);
    ++done_;
    changed_.notify_one();
}

bool ProgressBoard::anything_due() const {
    return !lines_.empty() ||
           std::any_of(busy_.begin(), busy_.end(), [](const auto& entry) { return !entry.second.doing_shown; });
}

void ProgressBoard::show_queued(std::unique_lock<std::mutex>& lock) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [serial, unit] : busy_) {
        auto line = board_line_due(serial, unit, now);
        if (!line) continue;
        lines_.push_back(std::move(*line));
        unit.last_line = now;
        unit.doing_shown = true;
    }
    while (!lines_.empty()) {
        // The line leaves the queue before the lock is let go, so other threads can post during
        // console output without touching the string being printed.
        const std::string line = std::move(lines_.front());
        lines_.pop_front();
        lock.unlock();
        print_line(line);
        lock.lock();
    }
}

void ProgressBoard::show_until_done(std::size_t units) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait_for(lock, std::chrono::seconds(1), [&] { return anything_due() || done_ >= units; });
        show_queued(lock);
        // show_queued returns with the queue empty and the lock held, so whatever was posted
        // before the last unit_done has been printed by now.
        if (done_ >= units) return;
    }
}

void ProgressBoard::show_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const std::size_t done_before = done_;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The count is compared with its value on entry, because done_ adds up over the board's
        // whole life.
        changed_.wait_until(lock, until, [&] { return anything_due() || done_ != done_before; });
        show_queued(lock);
        if (done_ != done_before || std::chrono::steady_clock::now() >= until) return;
    }
}

}  // namespace installer
