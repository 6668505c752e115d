// The program's entry: options, then the driver archive, or the tool cache
// followed by the self-check report or the menu.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/unit_session.h"
#include "installer/provisioning/full_pass.h"
#include "installer/workflows/deploy.h"
#include "installer/workflows/menu.h"
#include "installer/workflows/several_units.h"
#include "installer/workflows/sideload.h"
#include "installer/workflows/unit_action.h"
#include "installer/workflows/unit_status.h"
#include "launcher/launcher_common.h"
#include "launcher/run_step.h"
#include "launcher/self_check.h"
#include "platform/console.h"
#include "platform/entry.h"
#include "platform/paths.h"

namespace install_entry {

namespace {

constexpr int EXIT_USAGE = 2;

struct Options {
    bool no_pause = false;
    bool self_check = false;
    bool extract_driver = false;
    // One workflow without the menu.
    bool deploy = false;
    bool sideload = false;
    bool provision = false;
    bool status = false;
    bool json = false;
    bool yes = false;
    bool all_units = false;
    std::vector<std::string> serials;
};

// Every option is a plain flag: "--self-check=false" or "--no-pause=1" would
// otherwise be read as a value for it, so any "=" after a flag's name is a
// usage error.
void refuse_flag_values(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return;
        const std::size_t equals = arg.find('=');
        if (!arg.starts_with("--") || equals == std::string::npos) continue;
        const std::string name = arg.substr(0, equals);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option != nullptr && option->get_expected_max() == 0) throw CLI::ArgumentMismatch::FlagOverride(name);
    }
}

Options parse_options(const std::vector<std::string>& args) {
    Options options;
    CLI::App app{"Установка Pellaro"};
    app.name(args.empty() ? "install" : platform::path_to_utf8(platform::path_from_utf8(args[0]).filename()));
    app.add_flag("--no-pause", options.no_pause, "Не ждать Enter при ошибке");
    app.add_flag("--self-check", options.self_check, "Проверить комплект без подключения к авто");
    app.add_flag("--extract-driver", options.extract_driver, "Распаковать usb_driver.zip рядом с EXE");
    auto* deploy = app.add_flag("--deploy", options.deploy, "Установить Pellaro (пункт 1) без меню и выйти");
    auto* sideload = app.add_flag("--sideload", options.sideload, "Установить APK из other_apks (пункт 2) без меню и выйти");
    auto* provision = app.add_flag("--provision", options.provision, "Выдать права приложениям (пункт 3) без меню и выйти");
    auto* status = app.add_flag("--status", options.status, "Показать состояние Pellaro на устройстве (ничего не меняет)");
    app.add_flag("--json", options.json, "С --status: отчёт в JSON на стандартный вывод")->needs(status);
    auto* serial = app.add_option("--serial", options.serials,
                                  "Серийный номер устройства (как в adb devices); без него — ANDROID_SERIAL или "
                                  "выбор. Без меню можно повторить: работа со всеми названными сразу")
                       ->type_name("SERIAL")
                       ->allow_extra_args(false);
    auto* all_units = app.add_flag("--all-units", options.all_units,
                                   "Без меню: работать со всеми подключёнными устройствами сразу");
    all_units->excludes(serial);
    app.add_flag("--yes", options.yes, "Без меню: отвечать «да» на вопросы об удалении приложений (иначе «нет»)");
    deploy->excludes(sideload)->excludes(provision)->excludes(status);
    sideload->excludes(provision)->excludes(status);
    provision->excludes(status);
    // Several units take a run without the menu; the menu talks to one.
    app.callback([&] {
        const bool action = options.deploy || options.sideload || options.provision || options.status;
        if ((options.all_units || options.serials.size() > 1) && !action) {
            throw CLI::ValidationError("--all-units / --serial", "несколько устройств — только с --deploy, "
                                                                 "--sideload, --provision или --status");
        }
    });
    app.footer("Коды выхода: 0 — готово, 1 — ошибка, 2 — неверные параметры, 130 — прервано.");
    app.failure_message(CLI::FailureMessage::help);

    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(arg.c_str());
    if (argv.empty()) argv.push_back("install");
    try {
        refuse_flag_values(app, args);
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = app.exit(error, out, err);
        platform::write_stdout(out.str());
        platform::write_stderr(err.str());
        throw launcher::RequestedExit{status == 0 ? 0 : EXIT_USAGE};
    }
    return options;
}

void fill_installer_config(const std::filesystem::path& tool_dir) {
    installer::InstallerConfig config;
    config.SCRIPT_DIR = platform::executable_path().parent_path();
    config.APK_DIR = config.SCRIPT_DIR.parent_path().lexically_normal();
    config.OTHER_APKS_PATH = config.SCRIPT_DIR / "other_apks";
    config.ADB_EXE = tool_dir / platform::tool_file_name("adb");
    config.AAPT_EXE = tool_dir / platform::tool_file_name("aapt");
    config.AAPT_NAME = "aapt";
    installer::set_config(std::move(config));
}

// The session of this run: the tools of the configuration and the unit named
// up front (--serial, else ANDROID_SERIAL), if any.
installer::UnitSession make_run_session(const Options& options) {
    installer::UnitSession session = installer::make_session(installer::config());
    if (options.serials.size() == 1) {
        session.serial = options.serials.front();
    } else if (const auto from_environment = platform::get_environment("ANDROID_SERIAL");
               from_environment && !from_environment->empty()) {
        session.serial = *from_environment;
    }
    return session;
}

installer::UnitAction action_of(const Options& options) {
    if (options.deploy) return {"deploy", installer::install_pellaro};
    if (options.sideload) return {"sideload", installer::install_other_apks, false};
    return {"provision", installer::grant_permissions_for_installed_apps};
}

// One workflow on several units at once: 0 when it succeeded on every unit.
int run_on_several_units(const Options& options, installer::UnitSession& session) {
    const auto units = installer::units_to_run(session, options.serials, options.all_units);
    if (!units) return 1;
    if (units->empty()) {
        installer::print_line("❌ Нет подключённых устройств, готовых к работе.");
        return 1;
    }
    if (options.status) return installer::run_status_on_units(session, *units, options.json) ? 0 : 1;
    const auto outcomes = installer::run_on_units(session, *units, action_of(options));
    const bool all_done = std::all_of(outcomes.begin(), outcomes.end(), [](const installer::UnitOutcome& outcome) {
        return outcome.result == "success";
    });
    return all_done ? 0 : 1;
}

// One workflow without the menu: 0 when it succeeded, 1 otherwise.
int run_without_menu(const Options& options, installer::UnitSession& session) {
    session.standing_answer = options.yes;
    if (options.all_units || options.serials.size() > 1) {
        // With --status --json standard output carries the JSON only.
        std::optional<installer::ConsoleOnStderrScope> human_text_aside;
        if (options.status && options.json) human_text_aside.emplace();
        return run_on_several_units(options, session);
    }
    const bool ok = options.status ? installer::run_status(session, options.json)
                                   : installer::run_unit_action(session, action_of(options));
    return ok ? 0 : 1;
}

}  // namespace

// Failures leave here on purpose: the console runner turns each into its exit
// code. (This is the entry's own main inside its namespace, not the process's.)
int main(const std::vector<std::string>& args) {  // NOLINT(bugprone-exception-escape)
    launcher::set_run_step("разбор параметров");
    const Options options = parse_options(args);

    if (options.extract_driver) {
        launcher::set_run_step("распаковка драйвера");
        return launcher::extract_driver(platform::executable_path().parent_path());
    }

    launcher::set_run_step("подготовка инструментов");
    fill_installer_config(launcher::cache_tools());
    platform::set_console_code_page_via_interpreter();

    if (options.self_check) {
        launcher::set_run_step("самопроверка");
        platform::write_stdout(launcher::self_check_report() + "\n");
        return 0;
    }
    installer::UnitSession session = make_run_session(options);
    if (options.deploy || options.sideload || options.provision || options.status) {
        launcher::set_run_step("работа без меню");
        return run_without_menu(options, session);
    }
    launcher::set_run_step("меню");
    return installer::install_corvane_main(session);
}

}  // namespace install_entry

int program_main(const std::vector<std::string>& args) {
    return launcher::run_console([&args] { return install_entry::main(args); }, args);
}
