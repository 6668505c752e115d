#include "installer/device/unit_session.h"

#include <utility>

#include "installer/text.h"
#include "platform/paths.h"

namespace installer {

namespace {

class ProcessRunner final : public CommandRunner {
public:
    platform::ProcessOutcome run(const platform::ProcessSpec& spec) override { return platform::run_process(spec); }
};

}  // namespace

std::chrono::milliseconds push_limit(const Timing& timing, std::uintmax_t bytes) {
    const std::uint64_t rate = timing.push_bytes_per_second == 0 ? 1 : timing.push_bytes_per_second;
    return timing.adb_run + std::chrono::milliseconds(bytes / rate * 1000 + (bytes % rate) * 1000 / rate);
}

bool note_step(UnitSession& session, std::string step, bool ok) {
    session.steps.push_back({std::move(step), ok});
    if (session.on_step) session.on_step(session.steps.back());
    return ok;
}

CommandRunner& process_runner() {
    static ProcessRunner runner;
    return runner;
}

std::optional<std::chrono::milliseconds> fixed_pause_override(std::string_view value) {
    std::size_t end = 0;
    const auto milliseconds = text::read_digits(value, end);
    if (!milliseconds || end != value.size() || *milliseconds > 10'000) return std::nullopt;
    return std::chrono::milliseconds(*milliseconds);
}

UnitSession make_session(const InstallerConfig& config) {
    UnitSession session;
    session.adb = config.ADB_EXE;
    session.aapt = config.AAPT_EXE;
    session.aapt_name = config.AAPT_NAME;
    session.pipelining = platform::get_environment("PELLARO_PIPELINING").value_or("1") != "0";
    if (const auto pause = fixed_pause_override(platform::get_environment("PELLARO_FIXED_PAUSE_MS").value_or(""))) {
        session.timing.wifi_pause = *pause;
        session.timing.after_launcher_stop = *pause;
        session.timing.before_start = *pause;
    }
    return session;
}

}  // namespace installer
