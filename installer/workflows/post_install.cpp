#include "installer/workflows/post_install.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"

namespace installer {

namespace {

using namespace std::chrono_literals;

// Launcher package names differ between head-unit models, so every known one
// is stopped.
const std::vector<std::string> LAUNCHER_PACKAGES = {
    "com.android.launcher3", "com.geely.launcher3", "com.geely.oneos.launcher"};
const std::string DOCKBAR_PROCESS = "com.geely.dockbar";

struct StartCandidate {
    std::string package;
    std::string activity;
};
const std::vector<StartCandidate> START_CANDIDATES = {
    {CORVANE_MAIN_PKG, "com.corvane.hu.ui.MainActivity"},
    {CORVANE_LINK_PKG, "com.corvane.link.MainActivity"},
};

// `am start` reports many refusals with exit status 0; its text tells.
const std::vector<std::string_view> START_FAILURE_MARKERS = {
    "Error", "Exception", "does not exist", "SecurityException", "Activity not started"};

// What the activity manager prints, with status 0, when the activity already
// runs: it counts these as launched, and so does the start here.
const std::vector<std::string_view> ALREADY_RUNNING_WARNINGS = {
    "Warning: Activity not started, its current task has been brought to the front",
    "Warning: Activity not started, intent has been delivered to currently running top-most "
    "instance.",
};

// The answer with the already-running warning lines taken out.
std::string without_running_warnings(const std::string& answer) {
    std::string kept;
    for (const auto line : text::split_lines(answer)) {
        const auto trimmed = text::trim(line);
        if (std::find(ALREADY_RUNNING_WARNINGS.begin(), ALREADY_RUNNING_WARNINGS.end(), trimmed) !=
            ALREADY_RUNNING_WARNINGS.end()) {
            continue;
        }
        kept.append(line);
        kept += '\n';
    }
    return kept;
}

}  // namespace

void enable_developer_mode(UnitSession& session) {
    write_device_provisioned_flags(session);
    print_line("Режим разработчика включён.");
}

bool enable_wifi(UnitSession& session, ActionRecord& record) {
    print_line("Включение Wi-Fi...");
    if (!run_wifi_enable_sequence(session, record, {{"shell", "setprop", "persist.service.wifi.ipcp", "false"}})) {
        print_line("   ✗ Wi-Fi не удалось включить.");
        return false;
    }
    print_line("   ✓ Wi-Fi включён (+ persist.service.wifi.ipcp=false).");
    return true;
}

bool restart_launcher(UnitSession& session, ActionRecord& record) {
    print_line("\n🔄 Перезапуск лаунчера...");
    std::vector<std::vector<std::string>> stops;
    stops.reserve(LAUNCHER_PACKAGES.size() + 1);
    for (const std::string& package : LAUNCHER_PACKAGES) stops.push_back({"shell", "am", "force-stop", package});
    stops.push_back({"shell", "am", "kill", DOCKBAR_PROCESS});
    run_adb_batch(session, stops);
    fixed_pause(session, record, session.timing.after_launcher_stop, "ждём остановки лаунчера");
    const auto home = run_adb_command(session, {"shell", "am", "start", "-a", "android.intent.action.MAIN", "-c",
                                                "android.intent.category.HOME"});
    if (!_am_start_ok(home)) {
        print_line("   ✗ Лаунчер не запустился через HOME intent");
        return false;
    }
    print_line("   ✓ Лаунчер перезапущен через HOME intent");
    return true;
}

bool _monkey_start_ok(const std::optional<CommandResult>& result) {
    if (!result || result->exit_status != 0) return false;
    const std::string combined = text::join_outputs(result->stdout_text, result->stderr_text);
    return !text::contains(combined, "No activities found") && !text::contains(combined, "aborted");
}

bool _am_start_ok(const std::optional<CommandResult>& result) {
    if (!result || result->exit_status != 0) return false;
    const std::string combined =
        without_running_warnings(text::join_outputs(result->stdout_text, result->stderr_text));
    for (std::string_view marker : START_FAILURE_MARKERS) {
        if (text::contains(combined, marker)) return false;
    }
    return true;
}

namespace {

// The unit's reason in a start's answer: its first line that names an error.
std::string start_refusal(const std::optional<CommandResult>& result) {
    if (!result) return "adb не выполнил команду";
    const std::string combined =
        without_running_warnings(text::join_outputs(result->stdout_text, result->stderr_text));
    // The exception's own line ("java.lang.SecurityException: Permission
    // Denial: ...", "Error: Activity class {...} does not exist.") says why; the
    // shell's "Exception occurred while executing" line only that it failed.
    std::string first_marked;
    for (const auto line : text::split_lines(combined)) {
        const auto trimmed = text::trim(line);
        if (trimmed.starts_with("java.") || trimmed.starts_with("Error")) return std::string(trimmed);
        for (std::string_view marker : START_FAILURE_MARKERS) {
            if (first_marked.empty() && text::contains(trimmed, marker)) first_marked = std::string(trimmed);
        }
    }
    return first_marked.empty() ? "код " + std::to_string(result->exit_status) : first_marked;
}

}  // namespace

bool start_corvane(UnitSession& session, ActionRecord& record) {
    std::vector<const StartCandidate*> candidates;
    for (const StartCandidate& candidate : START_CANDIDATES) {
        if (is_pkg_installed(session, candidate.package)) candidates.push_back(&candidate);
    }
    print_line("\n🚀 Запуск Corvane...");
    if (candidates.empty()) {
        print_line("   ⚠️ Corvane не установлен — пропуск запуска");
        return false;
    }
    std::string main_refused;  // why the main app did not start, when it did not
    for (const StartCandidate* candidate : candidates) {
        const std::string component = candidate->package + "/" + candidate->activity;
        const auto started = run_adb_command(session, {"shell", "am", "start", "-n", component});
        if (_am_start_ok(started)) {
            print_line("   ✓ Corvane запущен: " + component);
            if (!main_refused.empty()) {
                // The suite runs, but not its main app: the run says so and why.
                note_warning(record, "основное приложение " + CORVANE_MAIN_PKG + " не запустилось (" + main_refused +
                                         "), запущено " + candidate->package +
                                         " — откройте Corvane на ГУ вручную; если не откроется, пришлите журнал");
            }
            return true;
        }
        if (candidate->package == CORVANE_MAIN_PKG) main_refused = start_refusal(started);
        print_line("   ✗ " + component + " — не запустилось, пробую следующее");
    }
    for (const StartCandidate& candidate : START_CANDIDATES) {
        if (!is_pkg_installed(session, candidate.package)) continue;
        const auto monkey = run_adb_command(session, {"shell", "monkey", "-p", candidate.package, "-c",
                                                      "android.intent.category.LAUNCHER", "1"});
        print_line("   ↪ fallback через monkey для " + candidate.package);
        return _monkey_start_ok(monkey);
    }
    print_line("   ⚠️ Не удалось запустить Corvane");
    return false;
}

}  // namespace installer
