// The program's entry: reads the options, then runs what they chose: the
// driver archive, the kit's checks, one action without the menu on one unit or
// several, an undo, the station, or the menu.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/unit_choice.h"
#include "installer/device/unit_session.h"
#include "installer/provisioning/full_pass.h"
#include "installer/changes/action_plan.h"
#include "installer/workflows/deploy.h"
#include "installer/workflows/menu.h"
#include "installer/actions/run_report.h"
#include "installer/actions/several_units.h"
#include "installer/workflows/sideload.h"
#include "installer/actions/unit_action.h"
#include "installer/actions/run_record_file.h"
#include "installer/actions/station.h"
#include "installer/changes/run_record.h"
#include "installer/changes/undo.h"
#include "installer/inspect/reboot_check.h"
#include "installer/inspect/unit_probe.h"
#include "installer/inspect/unit_status.h"
#include "launcher/launcher_common.h"
#include "launcher/options.h"
#include "launcher/run_choice.h"
#include "launcher/run_step.h"
#include "launcher/self_check.h"
#include "platform/console.h"
#include "platform/entry.h"
#include "platform/paths.h"

namespace install_entry {

namespace {

using launcher::Options;

constexpr int EXIT_USAGE = 2;

constexpr const char* STATUS_NOT_READ =
    "Ошибка: состояние прочитано не со всех ГУ — проверьте подключение (пункт 0 меню, adb devices); "
    "причины — в документе и в журналах\n";

installer::InstallerConfig fill_installer_config(const std::filesystem::path& tool_dir) {
    installer::InstallerConfig config;
    config.SCRIPT_DIR = platform::executable_path().parent_path();
    config.APK_DIR = config.SCRIPT_DIR.parent_path().lexically_normal();
    config.OTHER_APKS_PATH = config.SCRIPT_DIR / "other_apks";
    config.ADB_EXE = tool_dir / platform::tool_file_name("adb");
    config.AAPT_EXE = tool_dir / platform::tool_file_name("aapt");
    config.AAPT_NAME = "aapt";
    return config;
}

// The session of this run: the kit and tools of the configuration and the
// unit named up front (--serial, else ANDROID_SERIAL), if any.
installer::UnitSession make_run_session(const Options& options, const installer::InstallerConfig& config) {
    installer::UnitSession session = installer::make_session(config);
    if (options.serials.size() == 1) {
        session.serial = options.serials.front();
    } else if (const auto from_environment = platform::get_environment("ANDROID_SERIAL");
               from_environment && !from_environment->empty()) {
        session.serial = *from_environment;
    }
    return session;
}

// What the report of --undo says its run changed; none (after the reason on
// standard error) when the file cannot be read or is not a report with changes.
std::optional<installer::UndoSource> read_undo_source(const Options& options) {
    std::ifstream in(platform::path_from_utf8(options.undo), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        platform::write_stderr("Ошибка: отчёт не прочитан: " + options.undo + " — укажите файл .json из папки logs\n");
        return std::nullopt;
    }
    try {
        // A run's record (a run that was killed leaves no report) or its report.
        if (installer::summarize_run_record(text.str())) return installer::parse_run_record(text.str(), options.undo);
        return installer::parse_undo_source(text.str(), options.undo);
    } catch (const std::exception& error) {
        platform::write_stderr("Ошибка: " + options.undo + ": " + error.what() + " — укажите отчёт прогона (файл .json)\n");
        return std::nullopt;
    }
}

// The action of a run on units without the menu; none for a run that is not
// one action of a workflow on each unit (the menu, the kit's own checks, an
// undo, which reads its report first).
std::optional<installer::UnitAction> workflow_action(const launcher::RunChoice& choice, const Options& options) {
    std::optional<installer::UnitAction> action;
    switch (choice.kind) {
        case launcher::RunKind::deploy:
            action = installer::UnitAction{"deploy", installer::install_pellaro};
            break;
        case launcher::RunKind::sideload:
            action = installer::UnitAction{"sideload", installer::install_other_apks, false};
            break;
        case launcher::RunKind::provision:
            action = installer::UnitAction{"provision", installer::provision_unit};
            break;
        case launcher::RunKind::status:
            return installer::status_action();
        case launcher::RunKind::probe: {
            std::optional<std::filesystem::path> capture;
            if (!options.capture.empty()) capture = platform::path_from_utf8(options.capture);
            return installer::probe_action(std::move(capture));
        }
        case launcher::RunKind::undo:
        case launcher::RunKind::menu:
        case launcher::RunKind::extract_driver:
        case launcher::RunKind::version:
        case launcher::RunKind::self_check:
            return std::nullopt;
    }
    if (action && choice.plan) {
        action = installer::plan_action(*action, choice.every_value ? installer::PlanDetail::every_value
                                                                    : installer::PlanDetail::summary);
    }
    if (action && choice.reboot_check) action = installer::with_reboot_check(*action);
    return action;
}

// One workflow on several units at once: 0 when it succeeded on every unit.
int run_on_several_units(const launcher::RunChoice& choice, const Options& options, installer::UnitSession& session) {
    const auto units = installer::units_to_run(session, options.serials, options.all_units);
    if (!units) {
        platform::write_stderr("Ошибка: adb не ответил на список устройств — проверьте adb (пункт 0 меню) и "
                               "повторите\n");
        return 1;
    }
    if (choice.kind == launcher::RunKind::status) {
        // Every unit asked for is in the status: one that cannot be read is
        // listed with its adb state, and the run fails.
        if (installer::run_status_on_units(session, *units, options.json)) return 0;
        platform::write_stderr(STATUS_NOT_READ);
        return 1;
    }
    if (units->empty()) {
        installer::print_line("❌ Нет подключённых ГУ, готовых к работе.");
        platform::write_stderr("Ошибка: нет ГУ, готовых к работе — проверьте подключение (пункт 0 меню, "
                               "adb devices) и повторите\n");
        return 1;
    }
    const auto chosen = workflow_action(choice, options);
    if (!chosen) return EXIT_USAGE;  // choose_run lets no other run reach several units
    const installer::UnitAction& action = *chosen;
    std::vector<installer::UnitOutcome> outcomes;
    {
        std::optional<installer::ConsoleOnStderrScope> human_text_aside;
        if (options.json) human_text_aside.emplace();
        outcomes = installer::run_on_units(session, *units, action);
        if (choice.kind == launcher::RunKind::probe) {
            for (const auto& line : installer::probe_findings(outcomes)) installer::print_line(line);
        }
    }
    if (options.json) {
        std::vector<installer::RunReport> reports;
        reports.reserve(outcomes.size());
        for (const auto& outcome : outcomes) reports.push_back(outcome.report);
        platform::write_stdout(installer::action_document_json(action.name, reports));
    }
    std::string failed;
    std::size_t failures = 0;
    for (const auto& outcome : outcomes) {
        if (outcome.result == installer::RunResult::success) continue;
        ++failures;
        failed += (failed.empty() ? "" : "; ") + outcome.serial + ": " + outcome.reason;
    }
    if (failures == 0) return 0;
    platform::write_stderr("Ошибка: не выполнено на " + std::to_string(failures) + " из " +
                           std::to_string(outcomes.size()) + " ГУ: " + failed + "\n");
    return 1;
}

// A run without the menu that names no unit, with several usable units
// attached and no terminal to ask at: the chooser could only meet the end of
// its input, so the run stops before any device command.
bool needs_a_choice_nobody_can_make(installer::UnitSession& session) {
    if (session.serial || platform::stdin_is_terminal()) return false;
    const auto devices = installer::list_attached_devices(session);
    if (!devices) return false;  // the action reports adb's silence itself
    const auto usable = std::count_if(devices->begin(), devices->end(), [](const installer::AttachedDevice& device) {
        return device.state == "device";
    });
    return usable > 1;
}

// One workflow without the menu: 0 when it succeeded, 1 otherwise (2 when it
// would need a unit chosen and cannot ask).
int run_without_menu(const launcher::RunChoice& choice, const Options& options, installer::UnitSession& session) {
    session.standing_answer = options.reinstall;
    if (options.yes && !options.reinstall) {
        platform::write_stderr("⚠️ --yes больше не удаляет приложения и их данные; переустановка с удалением — "
                               "--reinstall.\n");
    }
    if (choice.watch) {
        const auto action = workflow_action(choice, options);
        if (!action) return EXIT_USAGE;  // choose_run lets only the four workflows watch
        installer::watch_units(session, *action);
        return 0;  // the watch ends only by Ctrl+C (Interrupted: exit 130)
    }
    if (choice.several_units) {
        // With --status --json standard output carries the JSON only.
        std::optional<installer::ConsoleOnStderrScope> human_text_aside;
        if (choice.kind == launcher::RunKind::status && options.json) human_text_aside.emplace();
        return run_on_several_units(choice, options, session);
    }
    std::optional<installer::UnitAction> chosen = workflow_action(choice, options);
    if (choice.kind == launcher::RunKind::undo) {
        // The undo works on the report's unit (another only when --serial names
        // it): it needs no choice, also with several units attached.
        const auto source = read_undo_source(options);
        if (!source) return 1;
        const std::string report_serial = source->serial;
        chosen = installer::undo_action(*source, options.plan);
        if (options.serials.empty()) {
            if (session.serial && *session.serial != report_serial) {
                platform::write_stderr("Ошибка: отчёт — о ГУ " + report_serial + ", выбрано " + *session.serial +
                                       " (ANDROID_SERIAL): укажите --serial " + *session.serial +
                                       ", чтобы вернуть значения на нём\n");
                return EXIT_USAGE;
            }
            session.serial = report_serial;
        }
    }
    if (needs_a_choice_nobody_can_make(session)) {
        platform::write_stderr("Ошибка: подключено несколько ГУ, а спросить, с каким работать, нельзя (нет "
                               "терминала) — укажите --serial SERIAL или --all-units\n");
        return EXIT_USAGE;
    }
    if (choice.kind == launcher::RunKind::status) {
        if (installer::run_status(session, options.json)) return 0;
        platform::write_stderr(STATUS_NOT_READ);
        return 1;
    }
    installer::RunReport report;
    if (!chosen) return EXIT_USAGE;  // choose_run lets only unit actions run without the menu
    const installer::UnitAction action = *chosen;
    bool ok = false;
    try {
        std::optional<installer::ConsoleOnStderrScope> human_text_aside;
        if (options.json) human_text_aside.emplace();
        ok = installer::run_unit_action(session, action, &report);
    } catch (...) {
        // An interrupted run's document still goes out (its result says so).
        if (options.json && report.result) {
            platform::write_stdout(installer::action_document_json(action.name, {report}));
        }
        throw;
    }
    if (options.json) platform::write_stdout(installer::action_document_json(action.name, {report}));
    // A killed run's record that its undo put back is not named as unfinished again.
    if (ok && choice.kind == launcher::RunKind::undo && !options.plan) {
        installer::note_record_undone(platform::path_from_utf8(options.undo), report.transcript);
    }
    if (ok) return 0;
    platform::write_stderr("Ошибка: " + installer::failure_reason(report) + "\n");
    return 1;
}

}  // namespace

// Failures leave here on purpose: the console runner turns each into its exit
// code. (This is the entry's own main inside its namespace, not the process's.)
int main(const std::vector<std::string>& args) {  // NOLINT(bugprone-exception-escape)
    launcher::set_run_step("разбор параметров");
    const Options options = launcher::parse_options(args);
    // The parser refused every combination that names no run or two.
    const launcher::RunChoice choice = std::get<launcher::RunChoice>(launcher::choose_run(options));

    if (choice.kind == launcher::RunKind::extract_driver) {
        launcher::set_run_step("распаковка драйвера");
        return launcher::extract_driver(platform::executable_path().parent_path());
    }

    launcher::set_run_step("подготовка инструментов");
    const installer::InstallerConfig config = fill_installer_config(launcher::cache_tools());
    platform::set_console_code_page_via_interpreter();

    if (choice.kind == launcher::RunKind::version) {
        launcher::set_run_step("версия");
        platform::write_stdout(launcher::version_report(config));
        return 0;
    }
    if (choice.kind == launcher::RunKind::self_check) {
        launcher::set_run_step("самопроверка");
        platform::write_stdout(launcher::self_check_report(config) + "\n");
        return 0;
    }
    installer::UnitSession session = make_run_session(options, config);
    if (launcher::is_unit_action(choice.kind)) {
        launcher::set_run_step("работа без меню");
        return run_without_menu(choice, options, session);
    }
    launcher::set_run_step("меню");
    return installer::install_corvane_main(session);
}

}  // namespace install_entry

int program_main(const std::vector<std::string>& args) {
    return launcher::run_console([&args] { return install_entry::main(args); }, args);
}
