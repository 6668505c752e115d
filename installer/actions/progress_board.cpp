#include "installer/actions/progress_board.h"

#include <utility>

#include "installer/console_io.h"

namespace installer {

void ProgressBoard::post(const std::string& serial, std::string line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    busy_[serial].last_line = std::chrono::steady_clock::now();
    changed_.notify_one();
}

void ProgressBoard::doing(const std::string& serial, std::string what) {
    const std::lock_guard lock(mutex_);
    busy_[serial].doing = std::move(what);
}

void ProgressBoard::unit_done(const std::string& serial) {
    const std::lock_guard lock(mutex_);
    busy_.erase(serial);
    ++done_;
    changed_.notify_one();
}

void ProgressBoard::show_queued(std::unique_lock<std::mutex>& lock) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [serial, unit] : busy_) {
        if (now - unit.last_line < HEARTBEAT) continue;
        lines_.push_back("   " + serial + ": … " + (unit.doing.empty() ? std::string("работает") : unit.doing));
        unit.last_line = now;
    }
    while (!lines_.empty()) {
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
        changed_.wait_for(lock, std::chrono::seconds(1), [&] { return !lines_.empty() || done_ >= units; });
        show_queued(lock);
        if (done_ >= units) return;
    }
}

void ProgressBoard::show_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const std::size_t done_before = done_;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        changed_.wait_until(lock, until, [&] { return !lines_.empty() || done_ != done_before; });
        show_queued(lock);
        if (done_ != done_before || std::chrono::steady_clock::now() >= until) return;
    }
}

}  // namespace installer
