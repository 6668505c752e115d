#include "installer/actions/station.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/transcript.h"
#include "installer/actions/day_record.h"
#include "installer/actions/progress_board.h"
#include "installer/actions/several_units.h"
#include "installer/actions/shift_page.h"
#include "platform/console.h"
#include "platform/calendar.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace installer {

WatchMoves next_moves(WatchBook& book, const std::vector<AttachedDevice>& listed) {
    WatchMoves moves;
    std::set<std::string> present;
    for (const auto& device : listed) {
        present.insert(device.serial);
        if (device.state == "device") {
            book.advised.erase(device.serial);
            if (book.running.contains(device.serial) || book.finished.contains(device.serial)) continue;
            book.running.insert(device.serial);
            moves.start.push_back(device);
            continue;
        }
        if (book.running.contains(device.serial) || book.finished.contains(device.serial)) continue;
        const auto advised = book.advised.find(device.serial);
        if (advised != book.advised.end() && advised->second == device.state) continue;
        book.advised[device.serial] = device.state;
        moves.advise.push_back(device);
    }
    for (auto it = book.finished.begin(); it != book.finished.end();) {
        if (present.contains(*it)) {
            ++it;
            continue;
        }
        moves.left.push_back(*it);
        it = book.finished.erase(it);
    }
    for (auto it = book.advised.begin(); it != book.advised.end();) {
        it = present.contains(it->first) ? std::next(it) : book.advised.erase(it);
    }
    return moves;
}

void note_run_end(WatchBook& book, const std::string& serial, RunResult result) {
    book.running.erase(serial);
    if (result != RunResult::unit_lost) book.finished.insert(serial);
}

WatchTally shift_tally(const std::vector<UnitOutcome>& runs, const std::set<std::string>& running) {
    WatchTally tally;
    tally.running = static_cast<int>(running.size());
    for (const auto& outcome : last_runs(runs)) {
        if (running.contains(outcome.serial)) continue;
        const RunResult shown = shown_result(outcome);
        (shown == RunResult::success ? tally.done : shown == RunResult::needs_attention ? tally.needs_hand : tally.failed) += 1;
    }
    return tally;
}

std::string tally_line(const WatchTally& tally) {
    return "готово " + std::to_string(tally.done) + ", ошибок " + std::to_string(tally.failed) + ", в работе " +
           std::to_string(tally.running) +
           (tally.needs_hand > 0 ? ", нужно вмешательство " + std::to_string(tally.needs_hand) : std::string());
}

namespace {

// Runs that ended, handed from the unit threads to the watching one.
struct EndedRuns {
    std::mutex mutex;
    std::deque<UnitOutcome> outcomes;
};

// The row of each unit's last run written so far this shift, and its file.
struct WrittenRow {
    std::filesystem::path file;
    std::string row;
};

void record_day_row(const InstallerConfig& kit, const UnitOutcome& outcome,
                    std::map<std::string, WrittenRow>& written) {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::local_time(now);
    const std::string row = day_record_row(outcome, iso_local_time(now));
    // A unit run again (it came back after a drop, or was plugged in anew)
    // keeps one row: its last run's.
    const auto earlier = written.find(outcome.serial);
    if (earlier != written.end() && earlier->second.file.filename() == day_record_name(local) &&
        replace_day_record(earlier->second.file, earlier->second.row, row)) {
        earlier->second.row = row;
        return;
    }
    const auto file = append_day_record(log_folders(kit), local, row);
    if (file.empty()) {
        print_line("⚠️ Строка дня не записана (" + outcome.serial + "): папка журналов недоступна");
        return;
    }
    written[outcome.serial] = {file, row};
}

// The day's page beside its record, from the same runs: the units whose rows
// are in the file the last run's row went to.
void record_day_page(const std::vector<UnitOutcome>& day, const std::set<std::string>& running,
                     const std::map<std::string, WrittenRow>& written) {
    const auto last = day.empty() ? written.end() : written.find(day.back().serial);
    if (last == written.end()) return;
    std::vector<UnitOutcome> runs;
    for (const auto& outcome : day) {
        const auto row = written.find(outcome.serial);
        if (row != written.end() && row->second.file == last->second.file) runs.push_back(outcome);
    }
    if (!write_day_page(last->second.file, runs, running)) {
        print_line("⚠️ Страница дня не записана: " + platform::path_to_utf8(page_beside(last->second.file)));
    }
}

}  // namespace

void watch_units(const UnitSession& base, const UnitAction& action) {
    UnitSession lister = base;
    lister.serial.reset();
    lister.transcript = nullptr;
    const bool bell = platform::describe_console_output().terminal;

    print_line("👀 Режим станции: " + action.name +
               " для каждого подключённого ГУ. Ctrl+C — закончить и показать итог дня.");
    ProgressBoard board;
    EndedRuns ended;
    WatchBook book;
    std::map<std::string, WrittenRow> written;
    std::vector<UnitOutcome> day;
    std::map<std::string, std::thread> threads;
    bool adb_silent = false;

    const auto take_ended = [&] {
        std::deque<UnitOutcome> outcomes;
        {
            const std::lock_guard lock(ended.mutex);
            outcomes.swap(ended.outcomes);
        }
        for (auto& outcome : outcomes) {
            if (auto thread = threads.find(outcome.serial); thread != threads.end()) {
                thread->second.join();
                threads.erase(thread);
            }
            note_run_end(book, outcome.serial, outcome.result);
            record_day_row(base.kit, outcome, written);
            day.push_back(std::move(outcome));
            print_line((bell ? "\a" : "") + std::string("📊 ") + tally_line(shift_tally(day, book.running)));
        }
        if (!outcomes.empty()) record_day_page(day, book.running, written);
    };

    try {
        for (;;) {
            platform::throw_if_interrupted();
            const auto devices = list_attached_devices(lister);
            if (!devices) {
                if (!adb_silent) print_line("⚠️ adb не ответил на список устройств — жду и спрашиваю снова");
                adb_silent = true;
            } else {
                adb_silent = false;
                const WatchMoves moves = next_moves(book, *devices);
                for (const auto& device : moves.advise) {
                    print_line("⚠️ " + describe_device(device) + ": " + device_state_advice(device));
                }
                for (const auto& serial : moves.left) {
                    print_line("⏏ " + serial + " отключено — при новом подключении будет обработано снова");
                }
                for (const auto& device : moves.start) {
                    print_line("▶ " + describe_device(device));
                    threads[device.serial] = std::thread([&, device] {
                        UnitOutcome outcome;
                        try {
                            outcome = run_one_unit(base, device, action, board);
                        } catch (...) {
                            outcome = {device.serial, device.model, RunResult::failure, 0, {}, "внутренняя ошибка программы", {}};
                        }
                        board.post(device.serial, result_line(outcome));
                        {
                            const std::lock_guard lock(ended.mutex);
                            ended.outcomes.push_back(std::move(outcome));
                        }
                        board.unit_done(device.serial);
                    });
                }
            }
            take_ended();
            // About a second between two device lists: the lines of the units
            // show meanwhile, and an ended run is taken at once.
            board.show_for(std::chrono::milliseconds(1000));
            take_ended();
        }
    } catch (const platform::Interrupted&) {
        // The runs in progress meet the same interrupt and end as interrupted.
        board.show_until_done(day.size() + threads.size());
    }
    for (auto& [serial, thread] : threads) {
        if (thread.joinable()) thread.join();
    }
    take_ended();
    print_line("");
    if (day.empty()) {
        print_line("📊 За смену не обработано ни одного ГУ.");
    } else {
        for (const auto& line : outcome_table(day)) print_line(line);
        if (const auto last = written.find(day.back().serial); last != written.end()) {
            print_line("📄 Страница дня: " + platform::path_to_utf8(page_beside(last->second.file)));
        }
    }
    throw platform::Interrupted();
}

}  // namespace installer
