// The program's entry: options, then the driver archive, or the tool cache
// followed by the self-check report or the menu.
#include <CLI/CLI.hpp>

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
#include "installer/text.h"
#include "installer/changes/action_plan.h"
#include "installer/workflows/deploy.h"
#include "installer/workflows/menu.h"
#include "installer/actions/run_report.h"
#include "installer/actions/several_units.h"
#include "installer/workflows/sideload.h"
#include "installer/actions/unit_action.h"
#include "installer/actions/station.h"
#include "installer/changes/undo.h"
#include "installer/inspect/unit_probe.h"
#include "installer/inspect/unit_status.h"
#include "launcher/closest_option.h"
#include "launcher/launcher_common.h"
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
    "Ошибка: состояние прочитано не со всех устройств — проверьте подключение (пункт 0 меню, adb devices); "
    "причины — в документе и в журналах\n";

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

// How the check of a value that is an option ("--undo --plan") begins its message.
constexpr std::string_view OPTION_IN_PLACE_OF_VALUE = "«";

// The option names a parser message mentions ("--deploy excludes --status").
std::vector<std::string> option_names_in(std::string_view message) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while ((pos = message.find('-', pos)) != std::string_view::npos) {
        if (pos > 0 && message[pos - 1] != ' ' && message[pos - 1] != '[' && message[pos - 1] != '\'') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < message.size() && message[end] != ' ' && message[end] != ',' && message[end] != ']' &&
               message[end] != '\'' && message[end] != ':') {
            ++end;
        }
        if (end > pos + 1) names.emplace_back(message.substr(pos, end - pos));
        pos = end;
    }
    return names;
}

// The option names the parser knows, as they are typed: "--serial", "-s", ...
std::vector<std::string> known_option_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const auto& name : option->get_lnames()) names.push_back("--" + name);
        for (const auto& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// The first word of the command line that is written as an option but names
// none the parser knows, as typed up to its "=" ("--serail" of "--serail=X");
// none when every option is known. A value never starts with "-" (the
// parser refuses such a value), so every such word is an option.
std::optional<std::string> first_unknown_option(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return std::nullopt;
        if (arg.size() < 2 || arg[0] != '-') continue;
        // "-sSERIAL" is -s with its value, "--serial=SERIAL" is --serial with
        // its; "-serial" is a long name written with one dash.
        const std::string name = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
        const bool long_name_with_one_dash = arg[1] != '-' && app.get_option_no_throw("-" + arg) != nullptr;
        if (long_name_with_one_dash || app.get_option_no_throw(name) == nullptr) return arg[1] == '-' ? name : arg;
    }
    return std::nullopt;
}

std::string unknown_option_problem(const CLI::App& app, const std::string& unknown) {
    const auto closest = launcher::closest_option(unknown, known_option_names(app));
    return "неизвестный параметр " + unknown + (closest ? " — может быть, " + *closest + "?" : std::string());
}

// What the value an option takes is, in words: its type name in the help.
std::string value_words(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    if (type == "SERIAL") return "серийный номер устройства";
    if (type == "ФАЙЛ") return "путь к файлу";
    if (type == "ОТЧЁТ") return "путь к отчёту";
    return "значение";
}

// The words the parser did not expect, in the order of the command line.
std::vector<std::string> stray_words(std::string_view message, const std::vector<std::string>& args) {
    // "The following argument(s) were not expected: WORD ..."
    const std::size_t colon = message.rfind(": ");
    std::vector<std::string> words;
    for (const auto word : installer::text::split(colon == std::string_view::npos ? message : message.substr(colon + 2), ' ')) {
        if (!word.empty()) words.emplace_back(word);
    }
    const auto position = [&](const std::string& word) {
        return std::find(args.begin(), args.end(), word) - args.begin();
    };
    std::stable_sort(words.begin(), words.end(),
                     [&](const std::string& a, const std::string& b) { return position(a) < position(b); });
    return words;
}

// A usage error in the program's language: what is wrong, in one line.
std::string usage_problem(const CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& args) {
    const std::vector<std::string> names = option_names_in(error.what());
    const std::string first = names.empty() ? std::string() : names.front();
    const std::string rest = names.size() > 1 ? installer::text::join({names.begin() + 1, names.end()}, ", ") : "";
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr && !rest.empty()) {
        return "параметры " + first + " и " + rest + " нельзя указать вместе";
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr && !rest.empty()) {
        return "параметр " + first + " нужен вместе с " + rest;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // Every option is known by now (first_unknown_option): these are words of their own.
        const std::vector<std::string> words = stray_words(error.what(), args);
        return (words.size() == 1 ? "лишний аргумент: " : "лишние аргументы: ") + installer::text::join(words, " ");
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const CLI::Option* option = first.empty() ? nullptr : app.get_option_no_throw(first);
        if (option == nullptr) return "у параметра неверное значение";
        // A flag given a value, or an option whose value is missing.
        if (option->get_expected_max() == 0) return "параметр " + first + " не принимает значение";
        return "после " + first + " нужен " + value_words(*option);
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // "--undo: «--plan» — это параметр": the value left out.
        const std::string_view message = error.what();
        const std::size_t value_at = message.find(OPTION_IN_PLACE_OF_VALUE);
        const CLI::Option* option = first.empty() ? nullptr : app.get_option_no_throw(first);
        if (value_at != std::string_view::npos && option != nullptr) {
            return "после " + first + " нужен " + value_words(*option) + ", а " + std::string(message.substr(value_at));
        }
        return error.what();
    }
    return "параметры не разобраны" + (first.empty() ? std::string() : " (" + first + ")");
}

// Help and labels in the program's language.
void speak_russian(CLI::App& app) {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "Запуск");
    formatter->label("OPTIONS", "ПАРАМЕТРЫ");
    formatter->label("Options", "Параметры");
    formatter->label("Needs", "Нужен с");
    formatter->label("Excludes", "Несовместим с");
    formatter->label("REQUIRED", "ОБЯЗАТЕЛЕН");
    formatter->label("TEXT", "ТЕКСТ");
    formatter->label("Env", "Переменная");
    formatter->column_width(34);
    app.formatter(formatter);
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", "Показать эту справку и выйти");
}

Options parse_options(const std::vector<std::string>& args) {
    Options options;
    CLI::App app{"Установка Pellaro"};
    const std::string program =
        args.empty() ? "install" : platform::path_to_utf8(platform::path_from_utf8(args[0]).filename());
    app.name(program);
    speak_russian(app);
    app.add_flag("--version", options.version, "Показать версию программы и её инструментов и выйти");
    app.add_flag("--no-pause", options.no_pause, "Не ждать Enter при ошибке");
    app.add_flag("--self-check", options.self_check, "Проверить комплект без подключения к авто");
    app.add_flag("--extract-driver", options.extract_driver, "Распаковать usb_driver.zip рядом с EXE");
    auto* deploy = app.add_flag("--deploy", options.deploy, "Установить Pellaro (пункт 1) без меню и выйти");
    auto* sideload = app.add_flag("--sideload", options.sideload, "Установить APK из other_apks (пункт 2) без меню и выйти");
    auto* provision = app.add_flag("--provision", options.provision, "Выдать права приложениям (пункт 3) без меню и выйти");
    auto* status = app.add_flag("--status", options.status, "Показать состояние Pellaro на устройстве (ничего не меняет)");
    auto* probe = app.add_flag("--probe", options.probe,
                               "Проверить, поймёт ли программа ответы устройства (ничего не меняет); код 0 — "
                               "развёртывание должно пройти");
    auto* capture = app.add_option("--capture", options.capture,
                                   "С --probe: записать все ответы устройства в ФАЙЛ (JSON), чтобы отправить "
                                   "разработчикам")
                        ->type_name("ФАЙЛ")
                        ->allow_extra_args(false);
    capture->needs(probe);
    app.add_flag("--json", options.json,
                 "С --status, --probe, --deploy, --sideload или --provision: документ JSON на стандартный вывод "
                 "(текст для человека — в стандартный поток ошибок)");
    auto* serial = app.add_option("-s,--serial", options.serials,
                                  "Серийный номер устройства (как в adb devices); без него — ANDROID_SERIAL или "
                                  "выбор. Без меню можно повторить: работа со всеми названными сразу")
                       ->type_name("SERIAL")
                       ->allow_extra_args(false);
    auto* all_units = app.add_flag("--all-units", options.all_units,
                                   "Без меню: работать со всеми подключёнными устройствами сразу");
    all_units->excludes(serial);
    // "--capture --no-pause" or "-s --all-units": a value left out, not a file or a unit of that name.
    const CLI::Validator not_an_option(
        [](const std::string& value) {
            return value.starts_with("-") ? std::string(OPTION_IN_PLACE_OF_VALUE) + value + "» — это параметр"
                                          : std::string();
        },
        "", "not an option");
    capture->check(not_an_option);
    serial->check(not_an_option);
    auto* undo = app.add_option("--undo", options.undo,
                                "Вернуть на устройстве значения, изменённые прогоном из ОТЧЁТА (файл .json из logs); "
                                "изменённое после прогона не трогается, установки не отменяются")
                     ->type_name("ОТЧЁТ")
                     ->allow_extra_args(false);
    undo->check(not_an_option);
    undo->excludes(deploy)->excludes(sideload)->excludes(provision)->excludes(status)->excludes(probe)->excludes(all_units);
    auto* plan = app.add_flag("--plan", options.plan,
                              "С --deploy, --provision или --sideload: показать, что действие сделает с устройством "
                              "(установки, права, настройки, паузы), ничего не меняя; с --undo — что будет возвращено");
    plan->excludes(status)->excludes(probe);
    auto* watch = app.add_flag("--watch", options.watch,
                               "Режим станции: с --deploy, --provision, --sideload или --status — ждать ГУ и "
                               "выполнять действие на каждом, как только оно подключено; Ctrl+C — итог дня");
    watch->excludes(serial)->excludes(all_units)->excludes(probe)->excludes(undo)->excludes(plan);
    app.add_flag("--reinstall", options.reinstall,
                 "Без меню: удалять приложение вместе с его данными и ставить APK заново, когда установлена та же "
                 "или более новая версия или подпись другая (без него такая версия остаётся, данные целы)");
    app.add_flag("--yes", options.yes, "Устарел: ничего не удаляет; удаление с данными — только --reinstall");
    deploy->excludes(sideload)->excludes(provision)->excludes(status)->excludes(probe);
    sideload->excludes(provision)->excludes(status)->excludes(probe);
    provision->excludes(status)->excludes(probe);
    status->excludes(probe);
    // The options name exactly one run (see run_choice.h).
    app.callback([&] {
        const auto choice = launcher::choose_run(options);
        if (const auto* error = std::get_if<launcher::UsageError>(&choice)) {
            throw CLI::ValidationError(error->option, error->problem);
        }
    });
    app.footer("Коды выхода: 0 — готово, 1 — ошибка, 2 — неверные параметры, 130 — прервано.");

    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(arg.c_str());
    if (argv.empty()) argv.push_back("install");
    const auto refuse = [&program](const std::string& problem) {
        platform::write_stderr("Ошибка параметров: " + problem + "\nСправка: " + program + " --help\n");
        throw launcher::RequestedExit{EXIT_USAGE};
    };
    // An unknown option comes first: what follows it may be its value, not a word of its own.
    if (const auto unknown = first_unknown_option(app, args)) refuse(unknown_option_problem(app, *unknown));
    try {
        refuse_flag_values(app, args);
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        platform::write_stdout(app.help());
        throw launcher::RequestedExit{0};
    } catch (const CLI::ParseError& error) {
        refuse(usage_problem(app, error, args));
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
            action = installer::UnitAction{"provision", installer::grant_permissions_for_installed_apps};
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
    if (action && choice.plan) action = installer::plan_action(*action);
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
        installer::print_line("❌ Нет подключённых устройств, готовых к работе.");
        platform::write_stderr("Ошибка: нет устройств, готовых к работе — проверьте подключение (пункт 0 меню, "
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
                           std::to_string(outcomes.size()) + " устройств: " + failed + "\n");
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
                platform::write_stderr("Ошибка: отчёт — об устройстве " + report_serial + ", выбрано " + *session.serial +
                                       " (ANDROID_SERIAL): укажите --serial " + *session.serial +
                                       ", чтобы вернуть значения на нём\n");
                return EXIT_USAGE;
            }
            session.serial = report_serial;
        }
    }
    if (needs_a_choice_nobody_can_make(session)) {
        platform::write_stderr("Ошибка: подключено несколько устройств, а спросить, с каким работать, нельзя (нет "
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
    if (ok) return 0;
    platform::write_stderr("Ошибка: " + installer::failure_reason(report) + "\n");
    return 1;
}

}  // namespace

// Failures leave here on purpose: the console runner turns each into its exit
// code. (This is the entry's own main inside its namespace, not the process's.)
int main(const std::vector<std::string>& args) {  // NOLINT(bugprone-exception-escape)
    launcher::set_run_step("разбор параметров");
    const Options options = parse_options(args);
    // The parser refused every combination that names no run or two.
    const launcher::RunChoice choice = std::get<launcher::RunChoice>(launcher::choose_run(options));

    if (choice.kind == launcher::RunKind::extract_driver) {
        launcher::set_run_step("распаковка драйвера");
        return launcher::extract_driver(platform::executable_path().parent_path());
    }

    launcher::set_run_step("подготовка инструментов");
    fill_installer_config(launcher::cache_tools());
    platform::set_console_code_page_via_interpreter();

    if (choice.kind == launcher::RunKind::version) {
        launcher::set_run_step("версия");
        platform::write_stdout(launcher::version_report());
        return 0;
    }
    if (choice.kind == launcher::RunKind::self_check) {
        launcher::set_run_step("самопроверка");
        platform::write_stdout(launcher::self_check_report() + "\n");
        return 0;
    }
    installer::UnitSession session = make_run_session(options);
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
