#include "installer/device/unit_session.h"

#include <utility>

#include "installer/console_io.h"
#include "installer/device/command_gate.h"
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

CommandRunner& process_runner() {
    static ProcessRunner runner;
    return runner;
}

ActionMode mode_of(const UnitSession& session) { return session.gate ? session.gate->mode() : ActionMode::run; }

bool gate_takes(const UnitSession& session, const UnitCommand& words) {
    return session.gate != nullptr && session.gate->takes(words);
}

GateOpen::GateOpen(UnitSession& session) : session_(session), gate_(session.gate) { session_.gate = nullptr; }

GateOpen::~GateOpen() { session_.gate = gate_; }

void show_failure(const UnitSession& session, const StepFailure& failure) { show_failure(session.record, failure); }

void fixed_pause(UnitSession& session, ActionRecord& record, std::chrono::milliseconds pause, std::string_view why) {
    if (session.gate && session.gate->takes_pause(pause, why)) return;
    if (pause > std::chrono::seconds(1)) {
        const auto seconds = (pause.count() + 999) / 1000;
        show_progress(record, "⏳ " + std::to_string(seconds) + " с: " + std::string(why));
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
    session.kit = config;
    session.adb = config.ADB_EXE;
    session.aapt = config.AAPT_EXE;
    session.aapt_name = config.AAPT_NAME;
    session.pipelining = platform::get_environment("PELLARO_PIPELINING").value_or("1") != "0";
    if (const auto pause = fixed_pause_override(platform::get_environment("PELLARO_FIXED_PAUSE_MS").value_or(""))) {
        session.timing.wifi_pause = *pause;
        session.timing.after_launcher_stop = *pause;
        session.timing.before_start = *pause;
    }
    // Tests of a unit that never answers shorten the general limit of adb runs
    // the same way (any length but none).
    const auto limit = fixed_pause_override(platform::get_environment("PELLARO_ADB_LIMIT_MS").value_or(""));
    if (limit && limit->count() > 0) session.timing.adb_run = *limit;
    return session;
}

}  // namespace installer
