#include "installer/actions/several_units.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "installer/console_io.h"
#include "installer/text.h"
#include "installer/actions/progress_board.h"
#include "installer/actions/shift_page.h"
#include "installer/actions/run_report.h"
#include "platform/interrupt.h"

namespace installer {

namespace {

// The board's words for a step as the reports name it.
std::string step_words(const std::string& step) {
    const auto named = step_named(step);
    return named ? step_board_words(*named) : step;
}

std::string result_words(RunResult result) {
    switch (result) {
    case RunResult::success: return "готово";
    case RunResult::needs_attention: return "нужно вмешательство";
    case RunResult::unit_lost: return "отключилось";
    case RunResult::interrupted: return "прервано";
    default: return "ошибка";
    }
}

// ✅ done, ⚠️ done but the unit needs a hand, ❌ anything else.
std::string result_mark(RunResult result) {
    if (result == RunResult::success) return "✅";
    return result == RunResult::needs_attention ? "⚠️" : "❌";
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f с", seconds);
    return text;
}

// Columns are padded by code points: the serials, models and words here are
// ASCII or Cyrillic, one column each.
std::size_t columns_of(std::string_view text) { return text::code_points(text); }

std::string padded(std::string text, std::size_t width) {
    const std::size_t have = columns_of(text);
    if (have < width) text.append(width - have, ' ');
    return text;
}

}  // namespace

UnitOutcome run_one_unit(const UnitSession& base, const AttachedDevice& unit, const UnitAction& action,
                         ProgressBoard& board) {
    UnitSession session = base;
    session.serial = unit.serial;
    session.model = unit.model;
    session.transcript = nullptr;
    session.beside_other_units = true;
    ActionRecord record;
    record.on_step = [&board, serial = unit.serial](const StepOutcome& step) {
        board.post(serial, step_progress_line(serial, step));
    };
    record.on_progress = [&board, serial = unit.serial](const std::string& what) {
        board.doing(serial, std::string(text::trim(what)));
    };
    UnitOutcome outcome{unit.serial, unit.model, RunResult::failure, 0, {}, {}, {}};
    RunReport report;
    const ConsoleOffScope console_aside;
    try {
        run_unit_action(session, action, &report, std::move(record));
        outcome.result = report.result.value_or(RunResult::failure);
    } catch (const platform::Interrupted&) {
        outcome.result = RunResult::interrupted;
    } catch (const platform::EndOfInput&) {
        outcome.result = RunResult::interrupted;
    } catch (const std::exception& failure) {
        board.post(unit.serial, "   " + unit.serial + ": ❌ " + failure.what());
        outcome.reason = failure.what();
    }
    if (outcome.result != RunResult::success || !report.warnings.empty()) {
        // A unit that could not be used says why in adb's words, not the first step's.
        const auto problem = unusable_problem(unit);
        if (problem) outcome.reason = problem_text(*problem);
        if (outcome.reason.empty()) outcome.reason = failure_reason(report);
        if (outcome.reason.empty() && !report.warnings.empty()) outcome.reason = report.warnings.front();
    }
    outcome.seconds = report.duration_seconds;
    outcome.transcript = report.transcript;
    if (outcome.model.empty()) outcome.model = report.model;
    outcome.report = std::move(report);
    return outcome;
}

RunResult shown_result(const UnitOutcome& outcome) {
    if (outcome.result == RunResult::success && !outcome.report.warnings.empty()) return RunResult::needs_attention;
    return outcome.result;
}

std::string result_line(const UnitOutcome& done) {
    // The writes' tally as the unit's report counts it.
    const std::string tally =
        done.report.writes.empty() ? std::string() : " (записи: " + tally_text(tally_writes(done.report.writes)) + ")";
    const RunResult shown = shown_result(done);
    return "■ " + result_mark(shown) + " " + done.serial + ": " + result_words(shown) + " за " +
           seconds_text(done.seconds) + tally + (done.reason.empty() ? std::string() : " — " + done.reason);
}

std::string problem_text(const UnitProblem& problem) { return problem.what + " — " + problem.remedy; }

std::optional<UnitProblem> unusable_problem(const AttachedDevice& unit) {
    if (unit.state.empty()) {
        return UnitProblem{"adb не видит устройство", "проверьте серийный номер (adb devices) и подключение"};
    }
    const std::string advice = device_state_advice(unit);
    if (advice.empty()) return std::nullopt;
    return UnitProblem{"устройство в состоянии " + unit.state, advice};
}

std::optional<std::vector<AttachedDevice>> units_to_run(UnitSession& probe, const std::vector<std::string>& named,
                                                        bool all_units) {
    const auto devices = list_attached_devices(probe);
    if (!devices) return std::nullopt;
    if (all_units) {
        // The usable ones first, each part in adb's order.
        std::vector<AttachedDevice> units = *devices;
        std::stable_partition(units.begin(), units.end(),
                              [](const AttachedDevice& device) { return !unusable_problem(device); });
        return units;
    }
    std::vector<AttachedDevice> units;
    for (const auto& serial : named) {
        const bool repeated = std::any_of(units.begin(), units.end(),
                                          [&](const AttachedDevice& unit) { return unit.serial == serial; });
        if (repeated) continue;
        AttachedDevice unit{serial, "", ""};
        for (const auto& device : *devices) {
            if (device.serial == serial) unit = device;
        }
        units.push_back(unit);
    }
    return units;
}

std::vector<UnitOutcome> run_on_units(const UnitSession& base, const std::vector<AttachedDevice>& units,
                                      const UnitAction& action) {
    ProgressBoard board;
    std::vector<UnitOutcome> outcomes(units.size());
    std::vector<std::thread> threads;
    threads.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        print_line("▶ " + (units[i].state.empty() ? units[i].serial + " — нет в списке adb" : describe_device(units[i])));
        threads.emplace_back([&, i] {
            try {
                outcomes[i] = run_one_unit(base, units[i], action, board);
            } catch (...) {
                outcomes[i] = {units[i].serial, units[i].model, RunResult::failure, 0, {}, "внутренняя ошибка программы", {}};
            }
            board.post(units[i].serial, result_line(outcomes[i]));
            board.unit_done(units[i].serial);
        });
    }
    board.show_until_done(units.size());
    for (auto& thread : threads) thread.join();

    print_line("");
    for (const auto& line : outcome_table(outcomes)) print_line(line);
    show_units_page(base.kit, outcomes);
    const bool interrupted = std::any_of(outcomes.begin(), outcomes.end(),
                                         [](const UnitOutcome& outcome) { return outcome.result == RunResult::interrupted; });
    if (interrupted) throw platform::Interrupted();
    return outcomes;
}

std::string step_progress_line(std::string_view serial, const StepOutcome& step) {
    if (step.ok && !step.warning.empty()) {
        return "   " + std::string(serial) + ": ⚠️ " + step_words(step.step) + " — " + step.warning;
    }
    return "   " + std::string(serial) + ": " + (step.ok ? "✅ " : "❌ ") + step_words(step.step) +
           (step.ok || step.error.empty() ? std::string() : " — " + step.error);
}

std::vector<UnitOutcome> last_runs(const std::vector<UnitOutcome>& outcomes) {
    std::vector<UnitOutcome> last;
    for (const auto& outcome : outcomes) {
        const auto same = std::find_if(last.begin(), last.end(),
                                       [&](const UnitOutcome& kept) { return kept.serial == outcome.serial; });
        if (same == last.end()) {
            last.push_back(outcome);
        } else {
            *same = outcome;
        }
    }
    return last;
}

std::string log_name(const std::string& transcript) {
    return transcript.empty() ? std::string() : std::filesystem::path(transcript).filename().string();
}

std::vector<std::string> outcome_table(const std::vector<UnitOutcome>& runs) {
    const std::vector<UnitOutcome> outcomes = last_runs(runs);
    std::size_t serial_width = columns_of("Устройство");
    std::size_t model_width = columns_of("Модель");
    std::size_t result_width = columns_of("Итог");
    std::size_t time_width = columns_of("Время");
    std::size_t reason_width = columns_of("Причина");
    for (const auto& outcome : outcomes) {
        serial_width = std::max(serial_width, columns_of(outcome.serial));
        model_width = std::max(model_width, columns_of(outcome.model));
        result_width = std::max(result_width, columns_of(result_words(shown_result(outcome))));
        time_width = std::max(time_width, columns_of(seconds_text(outcome.seconds)));
        reason_width = std::max(reason_width, columns_of(outcome.reason.empty() ? "—" : outcome.reason));
    }
    const auto row = [&](std::string mark, const std::string& serial, const std::string& model,
                         const std::string& result, const std::string& time, const std::string& transcript,
                         const std::string& reason) {
        std::string line = "   " + std::move(mark) + " " + padded(serial, serial_width) + "  " + padded(model, model_width) +
                           "  " + padded(result, result_width) + "  " + padded(time, time_width) + "  " +
                           padded(reason, reason_width) + "  " + transcript;
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    };
    const auto succeeded = static_cast<std::size_t>(std::count_if(
        outcomes.begin(), outcomes.end(), [](const UnitOutcome& outcome) { return shown_result(outcome) == RunResult::success; }));
    std::vector<std::string> lines = {"📊 Итог по устройствам: готово к работе " + std::to_string(succeeded) + " из " +
                                      std::to_string(outcomes.size())};
    // The header's mark column is as wide as an emoji and its space.
    lines.push_back(row("  ", "Устройство", "Модель", "Итог", "Время", "Журнал", "Причина"));
    for (const auto& outcome : outcomes) {
        const RunResult shown = shown_result(outcome);
        lines.push_back(row(result_mark(shown), outcome.serial,
                            outcome.model.empty() ? "—" : outcome.model, result_words(shown),
                            seconds_text(outcome.seconds), outcome.transcript.empty() ? "—" : log_name(outcome.transcript),
                            outcome.reason.empty() ? "—" : outcome.reason));
    }
    return lines;
}

}  // namespace installer
