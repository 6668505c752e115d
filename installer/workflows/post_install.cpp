#include "installer/workflows/post_install.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/start_answers.h"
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

}  // namespace

void enable_developer_mode(UnitSession& session) {
    write_device_provisioned_flags(session);
    print_line("Режим разработчика включён.");
}

bool enable_wifi(UnitSession& session, ActionRecord& record) {
    print_line("Включение Wi-Fi...");
    if (!run_wifi_enable_sequence(session, record, {{"shell", "setprop", "persist.service.wifi.ipcp", "false"}})) {
        show_failure(&record, {FailureKind::wifi_not_enabled, "   ✗ Wi-Fi не удалось включить."});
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
        show_failure(&record, {FailureKind::launcher_not_started, "   ✗ Лаунчер не запустился через HOME intent"});
        return false;
    }
    print_line("   ✓ Лаунчер перезапущен через HOME intent");
    return true;
}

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
    // The suite runs, but not its main app: the run says so and why.
    const auto note_main_missing = [&](const std::string& started_package) {
        if (main_refused.empty()) return;
        std::string warning = "основное приложение " + CORVANE_MAIN_PKG + " не запустилось (";
        warning.append(main_refused).append("), запущено ").append(started_package);
        warning += " — откройте Corvane на ГУ вручную; если не откроется, пришлите журнал";
        note_warning(record, warning);
    };
    bool monkey_ran = false;
    // Each app gets every way of starting it (its activity, then monkey) before
    // the next one is tried: the link app is what is left when the main app
    // would not start at all.
    for (const StartCandidate* candidate : candidates) {
        const std::string component = candidate->package + "/" + candidate->activity;
        const auto started = run_adb_command(session, {"shell", "am", "start", "-n", component});
        if (_am_start_ok(started)) {
            print_line("   ✓ Corvane запущен: " + component);
            note_main_missing(candidate->package);
            return true;
        }
        if (candidate->package == CORVANE_MAIN_PKG) main_refused = start_refusal(started);
        show_failure(&record, {FailureKind::app_not_started, "   ✗ " + component + " — не запустилось, пробую следующее"});
        if (!is_pkg_installed(session, candidate->package)) continue;
        const auto monkey = run_adb_command(session, {"shell", "monkey", "-p", candidate->package, "-c",
                                                      "android.intent.category.LAUNCHER", "1"});
        print_line("   ↪ fallback через monkey для " + candidate->package);
        monkey_ran = true;
        if (_monkey_start_ok(monkey)) {
            if (candidate->package != CORVANE_MAIN_PKG) note_main_missing(candidate->package);
            return true;
        }
    }
    if (!monkey_ran) print_line("   ⚠️ Не удалось запустить Corvane");
    return false;
}

}  // namespace installer
