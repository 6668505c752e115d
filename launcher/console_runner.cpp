// The console runner: one exit code for every way a run can end, and the
// final wait for Enter after a failure at a terminal.
#include <algorithm>
#include <exception>
#include <string>

#include "launcher/failure_diagnosis.h"
#include "launcher/launcher_common.h"
#include "launcher/run_step.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace launcher {

namespace {

constexpr int EXIT_INTERRUPTED = 130;
const std::string INTERRUPTED_MESSAGE = "\nОперация прервана.\n";
const std::string FINAL_WAIT_PROMPT = "\nНажмите Enter для выхода...";

std::string& current_step() {
    static std::string step = "запуск";
    return step;
}

void report_failure(const std::string& message, const std::string& dump) {
    platform::write_stderr("\nОшибка: " + message + "\n" + dump);
}

void wait_for_enter() {
    platform::clear_interrupt();
    platform::write_stdout(FINAL_WAIT_PROMPT);
    try {
        platform::read_console_line();
    } catch (const platform::Interrupted&) {
    } catch (const platform::EndOfInput&) {
    }
    platform::clear_interrupt();
}

}  // namespace

void set_run_step(std::string_view step) { current_step() = std::string(step); }

const std::string& run_step() { return current_step(); }

void configure_console() { platform::configure_console_streams(); }

int run_console(const std::function<int()>& action, const std::vector<std::string>& raw_args) {
    configure_console();
    platform::install_interrupt_handler();
    int exit_code = 1;
    try {
        exit_code = action();
    } catch (const RequestedExit& request) {
        exit_code = request.status;
    } catch (const platform::Interrupted&) {
        platform::write_stdout(INTERRUPTED_MESSAGE);
        exit_code = EXIT_INTERRUPTED;
    } catch (const platform::EndOfInput&) {
        platform::write_stdout(INTERRUPTED_MESSAGE);
        exit_code = EXIT_INTERRUPTED;
    } catch (const std::exception& failure) {
        report_failure(failure.what(), diagnostic_line(failure, current_step()));
        exit_code = 1;
    } catch (...) {
        report_failure("неизвестная ошибка", "Диагностика: неизвестная ошибка, этап: " + current_step() + "\n");
        exit_code = 1;
    }

    const bool no_pause = std::find(raw_args.begin(), raw_args.end(), "--no-pause") != raw_args.end();
    if (exit_code != 0 && !no_pause && platform::stdin_is_terminal()) wait_for_enter();
    return exit_code;
}

}  // namespace launcher
