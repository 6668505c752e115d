#include "installer/workflows/deploy.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/unit_choice.h"
#include "installer/inspect/unit_status.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/workflows/post_install.h"
#include "installer/text.h"
#include "installer/workflows/suite_install.h"

namespace installer {

namespace {

constexpr int DEPLOY_STEPS = 7;

// "[3/7] Выдача прав…" as a step starts.
void announce(ActionRecord& record, int number, const Step& step, std::string_view what) {
    begin_step(record, step);
    show_progress(record, "[" + std::to_string(number) + "/" + std::to_string(DEPLOY_STEPS) + "] " + std::string(what) +
                               "…");
}

}  // namespace

bool install_pellaro(UnitSession& session, ActionRecord& record) {
    announce(record, 1, StepKind::unit, "Подключение к ГУ");
    // Why there is no unit is the step's error: it is told before the step is noted.
    const bool connected = check_device_connected(session);
    if (!connected) print_no_unit(session);
    if (!note_step(record, StepKind::unit, connected)) return false;
    print_line("✅ Устройство: " + get_device_serial(session).value_or(""));
    print_line("\n🚀 Установка Pellaro...");

    announce(record, 2, StepKind::suite_install, "Установка приложений Pellaro");
    uninstall_legacy_packages(session);
    if (!note_step(record, StepKind::suite_install, install_all_apks(session, record))) return false;
    std::vector<std::string> failed;
    announce(record, 3, StepKind::provisioning, "Выдача прав и настройка");
    if (!note_step(record, StepKind::provisioning, grant_permissions_all(session, record))) {
        failed.push_back("выдача прав (не найдено пользовательских пакетов)");
    }
    // Without the overlay service the suite cannot draw on the unit; starting
    // it would only hide the problem.
    announce(record, 4, StepKind::overlay_access, "Служба оверлея");
    if (!note_step(record, StepKind::overlay_access, ensure_corvane_floating_overlay_access(session))) return false;

    enable_developer_mode(session);
    announce(record, 5, StepKind::wifi, "Wi-Fi");
    if (!note_step(record, StepKind::wifi, enable_wifi(session, record))) failed.push_back("Wi-Fi");
    announce(record, 6, StepKind::launcher, "Перезапуск лаунчера");
    if (!note_step(record, StepKind::launcher, restart_launcher(session, record))) failed.push_back("перезапуск лаунчера");
    // The launcher needs a moment to come back before the suite starts over it;
    // the report's reads of what the run changed take part of that moment.
    // The wait is the start's (its time counts from the launcher's end): an ending in it cuts the start.
    begin_step(record, StepKind::start);
    const auto waiting_since = std::chrono::steady_clock::now();
    if (record.closing_reads) record.closing_reads();
    const auto read_for = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waiting_since);
    fixed_pause(session, record, std::max(session.timing.before_start - read_for, std::chrono::milliseconds(0)),
                "ждём лаунчер");
    announce(record, 7, StepKind::start, "Запуск Corvane");
    if (!note_step(record, StepKind::start, start_corvane(session, record))) failed.push_back("запуск Corvane");

    // Success is claimed only when every step succeeded and the unit is ready for use.
    if (!failed.empty()) {
        print_line("\n⚠️ Pellaro установлен, но не всё получилось: " + text::join(failed, ", ") + ".");
        return false;
    }
    const bool ready = end_with_readiness(session, record, "Pellaro установлен и настроен.");
    // Values the run could not read before it changed them: the run does not end on a bare success.
    if (!record.not_undoable.empty()) {
        print_line("⚠️ Но " + std::to_string(record.not_undoable.size()) +
                   " значений нельзя будет вернуть (--undo): их значение до прогона не прочитано.");
    }
    return ready;
}

bool provision_unit(UnitSession& session, ActionRecord& record) {
    if (!grant_permissions_for_installed_apps(session, record)) return false;
    // A pass whose own step failed has said why; the unit's readiness is the rest.
    const bool pass_done = std::all_of(record.steps.begin(), record.steps.end(), [](const StepOutcome& step) { return step.ok; });
    if (!pass_done) return true;
    // What the pass changed is read again before the ending, which names a value it could not read.
    if (record.closing_reads) record.closing_reads();
    return end_with_readiness(session, record, "Устройство готово к работе.");
}

}  // namespace installer
