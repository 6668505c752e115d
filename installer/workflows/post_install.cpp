#include "installer/workflows/post_install.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"
#include "platform/interrupt.h"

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

void enable_developer_mode() {
    write_device_provisioned_flags();
    print_line("Режим разработчика включён.");
}

void enable_wifi() {
    print_line("Включение Wi-Fi...");
    run_adb_command({"shell", "setprop", "persist.service.wifi.ipcp", "false"});
    run_wifi_enable_sequence();
    print_line("   ✓ Wi-Fi включён (+ persist.service.wifi.ipcp=false).");
}

void restart_launcher() {
    print_line("\n🔄 Перезапуск лаунчера...");
    for (const std::string& package : LAUNCHER_PACKAGES) {
        run_adb_command({"shell", "am", "force-stop", package});
    }
    run_adb_command({"shell", "am", "kill", DOCKBAR_PROCESS});
    platform::sleep_interruptible(1s);
    run_adb_command({"shell", "am", "start", "-a", "android.intent.action.MAIN", "-c",
                     "android.intent.category.HOME"});
    print_line("   ✓ Лаунчер перезапущен через HOME intent");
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

void start_corvane() {
    std::vector<const StartCandidate*> candidates;
    for (const StartCandidate& candidate : START_CANDIDATES) {
        if (is_pkg_installed(candidate.package)) candidates.push_back(&candidate);
    }
    print_line("\n🚀 Запуск Corvane...");
    if (candidates.empty()) {
        print_line("   ⚠️ Corvane не установлен — пропуск запуска");
        return;
    }
    for (const StartCandidate* candidate : candidates) {
        const std::string component = candidate->package + "/" + candidate->activity;
        if (_am_start_ok(run_adb_command({"shell", "am", "start", "-n", component}))) {
            print_line("   ✓ Corvane запущен: " + component);
            return;
        }
        print_line("   ✗ " + component + " — не запустилось, пробую следующее");
    }
    for (const StartCandidate& candidate : START_CANDIDATES) {
        if (!is_pkg_installed(candidate.package)) continue;
        run_adb_command({"shell", "monkey", "-p", candidate.package, "-c",
                         "android.intent.category.LAUNCHER", "1"});
        print_line("   ↪ fallback через monkey для " + candidate.package);
        return;
    }
    print_line("   ⚠️ Не удалось запустить Corvane");
}

}  // namespace installer
