// The console runner: one exit code for every way a run can end (each ending
// of the interrupt its own), and the final wait for Enter after a failure at a
// terminal.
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

const std::string INTERRUPTED_MESSAGE = "\nОперация прервана.\n";
const std::string FINAL_WAIT_PROMPT = "\nНажмите Enter для выхода...";

std::string& current_step() {
    static std::string step = "запуск";
    return step;
}

void report_failure(const std::string& message, const std::string& dump) {
    platform::write_stderr("\nОшибка: " + message + "\n" + dump);
}

// An interrupt, or the end of input at a prompt (also where the terminal went
// away): the line for it and the exit code of the ending that came, 130 for
// Ctrl+C and for input that ended by itself.
int report_ending() {
    platform::write_stdout(INTERRUPTED_MESSAGE);
    return platform::ending_exit_code(platform::interrupt_kind());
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
        exit_code = report_ending();
    } catch (const platform::EndOfInput&) {
        exit_code = report_ending();
    } catch (const std::exception& failure) {
        report_failure(failure.what(), diagnostic_line(failure, current_step()));
        exit_code = 1;
    } catch (...) {
        report_failure("неизвестная ошибка", "Диагностика: неизвестная ошибка, этап: " + current_step() + "\n");
        exit_code = 1;
    }

    const bool no_pause = std::find(raw_args.begin(), raw_args.end(), "--no-pause") != raw_args.end();
    // An ending other than Ctrl+C asks the program to go: nobody waits for Enter.
    const bool told_to_go = platform::interrupt_kind() != platform::EndingKind::interrupt;
    if (exit_code != 0 && !no_pause && !told_to_go && platform::stdin_is_terminal()) wait_for_enter();
    platform::ending_finished();
    return exit_code;
}

}  // namespace launcher
