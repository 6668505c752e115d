/*
 * Builds a session from the configuration and the environment, and keeps the account of an
 * action's steps. note_console_line holds the latest failure line in step_failure; note_step uses
 * it up, turns it into the step's error and starts the next step's clock. A failure line therefore
 * has to be noted before its step is closed, or it is charged to the next one. Pauses either wait
 * or, in plan mode, are only written down.
 */
#include "installer/device/unit_session.h"

#include <utility>

#include "installer/console_io.h"
#include "installer/text.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace installer {

namespace {

// Holds no data, which lets one shared object serve the sessions that keep the default runner.
class ProcessRunner final : public CommandRunner {
public:
    platform::ProcessOutcome run(const platform::ProcessSpec& spec) override { return platform::run_process(spec); }
};

}  // namespace

std::chrono::milliseconds push_limit(const Timing& timing, std::uintmax_t bytes) {
    // A rate of zero counts as one byte a second, which keeps the division defined.
    const std::uint64_t rate = timing.push_bytes_per_second == 0 ? 1 : timing.push_bytes_per_second;
    // Whole seconds and the remainder are converted apart, since bytes * 1000 could overflow. At
    // 262144 bytes a second, 1000000 bytes give 3000 + 213568 * 1000 / 262144 = 3814 ms on top of
    // adb_run.
    return timing.adb_run + std::chrono::milliseconds(bytes / rate * 1000 + (bytes % rate) * 1000 / rate);
}

namespace {

// How the lines that report a failure begin, leading blanks aside.
constexpr std::string_view FAILURE_HEADS[] = {"❌", "Install failed:", "Push failed:", "ERROR:", "⏱",
                                              "Install canceled by user.", "✗"};

// What failed when a step ends without a failure line of its own.
std::string step_subject(std::string_view step) {
    if (step == "unit") return "нет готового устройства";
    if (step == "suite_install") return "установка приложений Pellaro не удалась";
    if (step == "provisioning") return "выдача прав не завершилась";
    if (step == "overlay_access") return "служба оверлея не включилась";
    if (step == "wifi") return "Wi-Fi не включился";
    if (step == "launcher") return "лаунчер не перезапустился";
    if (step == "start") return "Corvane не запустился";
    if (step == "status") return "состояние устройства не прочитано";
    if (step == "probe") return "устройство не готово к развёртыванию";
    return "шаг «" + std::string(step) + "» не удался";
}

}  // namespace

std::string step_advice(std::string_view step) {
    if (step == "unit") return "проверьте подключение (пункт 0 меню, adb devices) и повторите";
    if (step == "suite_install" || step.starts_with("install ")) {
        return "причина — в строке выше и в журнале; устраните её и повторите (данные приложений сохраняются; "
               "удаление с данными — только --reinstall)";
    }
    if (step == "provisioning") return "повторите --provision; отказы устройства перечислены в отчёте";
    if (step == "overlay_access") return "включите службу оверлея Corvane в специальных возможностях и повторите";
    if (step == "probe") return "устраните строки ❌ таблицы проверки (что делать — под каждой) и проверьте снова";
    return "повторите действие; подробности в журнале";
}

bool note_step(UnitSession& session, std::string step, bool ok) {
    const auto now = std::chrono::steady_clock::now();
    StepOutcome outcome{std::move(step), ok, 0, {}};
    // A start still at the clock's zero point means none was recorded; the duration then stays 0.
    if (session.step_started != std::chrono::steady_clock::time_point{}) {
        outcome.duration_seconds = std::chrono::duration<double>(now - session.step_started).count();
    }
    if (!ok) {
        const std::string subject =
            session.step_failure.empty() ? step_subject(outcome.step) : session.step_failure;
        outcome.error = subject + " — " + step_advice(outcome.step);
    }
    session.step_started = now;
    // Cleared after successful steps too, so a failure line shown during a step that still
    // succeeded is not blamed on a later one.
    session.step_failure.clear();
    session.steps.push_back(std::move(outcome));
    if (session.on_step) session.on_step(session.steps.back());
    return ok;
}

void note_console_line(UnitSession& session, std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return;
    for (const auto head : FAILURE_HEADS) {
        if (trimmed.starts_with(head)) {
            session.step_failure = std::string(trimmed);
            return;
        }
    }
    // "Install failed:" followed by "not enough space" becomes "Install failed: not enough space".
    // The text no longer ends in a colon, so ordinary lines after it are not added.
    if (!session.step_failure.empty() && session.step_failure.ends_with(":")) {
        session.step_failure += " " + std::string(trimmed);
    }
}

CommandRunner& process_runner() {
    static ProcessRunner runner;
    return runner;
}

void show_progress(UnitSession& session, const std::string& line) {
    print_line(line);
    if (session.on_progress) session.on_progress(line);
}

void fixed_pause(UnitSession& session, std::chrono::milliseconds pause, std::string_view why) {
    if (session.plan) {
        // Nothing was changed for the unit to settle after: the pause is only noted.
        session.plan->pauses.push_back({session.steps.size(), {}, pause.count(), std::string(why)});
        return;
    }
    // A pause of exactly one second stays silent. Longer ones are announced rounded up: 1500 ms
    // gives (1500 + 999) / 1000 = 2.
    if (pause > std::chrono::seconds(1)) {
        const auto seconds = (pause.count() + 999) / 1000;
        show_progress(session, "⏳ " + std::to_string(seconds) + " с: " + std::string(why));
    }
    platform::sleep_interruptible(pause);
}

std::optional<std::chrono::milliseconds> fixed_pause_override(std::string_view value) {
    std::size_t end = 0;
    const auto milliseconds = text::read_digits(value, end);
    // Trailing characters, as in "500ms", make the whole value invalid; 10000 is accepted and
    // 10001 is not.
    if (!milliseconds || end != value.size() || *milliseconds > 10'000) return std::nullopt;
    return std::chrono::milliseconds(*milliseconds);
}

UnitSession make_session(const InstallerConfig& config) {
    UnitSession session;
    session.adb = config.ADB_EXE;
    session.aapt = config.AAPT_EXE;
    session.aapt_name = config.AAPT_NAME;
    // Only the exact value "0" turns pipelining off; an unset variable counts as "1".
    session.pipelining = platform::get_environment("PELLARO_PIPELINING").value_or("1") != "0";
    // One value replaces all three pauses, while the time limits of child runs keep their
    // defaults.
    if (const auto pause = fixed_pause_override(platform::get_environment("PELLARO_FIXED_PAUSE_MS").value_or(""))) {
        session.timing.wifi_pause = *pause;
        session.timing.after_launcher_stop = *pause;
        session.timing.before_start = *pause;
    }
    return session;
}

}  // namespace installer
