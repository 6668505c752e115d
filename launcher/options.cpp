#include "launcher/options.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <set>
#include <span>

#include "launcher/launcher_common.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace launcher {

namespace {

constexpr int EXIT_USAGE = 2;

// Every option is a plain flag: "--self-check=false" or "--no-pause=1" would
// otherwise be read as a value for it, so any "=" after a flag's name is a
// usage error.
std::optional<OptionProblem> flag_given_a_value(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return std::nullopt;
        const std::size_t equals = arg.find('=');
        if (!arg.starts_with("--") || equals == std::string::npos) continue;
        const std::string name = arg.substr(0, equals);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option != nullptr && option->get_expected_max() == 0) {
            return OptionProblem{.kind = OptionProblemKind::flag_given_a_value, .option = name};
        }
    }
    return std::nullopt;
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

bool takes_a_value(const CLI::Option* option) { return option != nullptr && option->get_expected_max() > 0; }

// The option that ends the command line still waiting for its value
// ("--undo", "--serial=", "-s", "-hs"), if any. The parser gives each option
// of a value the word after it, whatever it is, so only the last can miss it.
const CLI::Option* option_left_without_value(const CLI::App& app, const std::vector<std::string>& args) {
    const CLI::Option* waiting = nullptr;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (waiting != nullptr) {
            waiting = nullptr;  // this word is its value
            continue;
        }
        if (arg == "--") return nullptr;
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            const CLI::Option* option = app.get_option_no_throw(arg.substr(0, equals));
            // "--serial=" has an empty value: the parser takes the next word.
            const bool value_here = equals != std::string::npos && equals + 1 < arg.size();
            if (takes_a_value(option) && !value_here) waiting = option;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') continue;
        // "-hs": short names one after another; one that takes a value takes
        // the rest of the word, or the next word when it is the last letter.
        for (std::size_t letter = 1; letter < arg.size(); ++letter) {
            const CLI::Option* option = app.get_option_no_throw(std::string("-") + arg[letter]);
            if (option == nullptr) break;
            if (takes_a_value(option)) {
                if (letter + 1 == arg.size()) waiting = option;
                break;
            }
        }
    }
    return waiting;
}

// CLI11 writes "Нужен с:" and "Несовместим с:" right after the option's own
// name, where "--deploy Несовместим с: --sideload" reads as one run of words;
// here they stand on lines of their own under the description.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* opt) const override {
        std::string opts = CLI::Formatter::make_option_opts(opt);
        for (const char* label : {"Needs", "Excludes"}) {
            const std::size_t at = opts.find(" " + get_label(label) + ":");
            if (at != std::string::npos) opts.erase(at);
        }
        return opts;
    }

    std::string make_option_desc(const CLI::Option* opt) const override {
        std::string desc = opt->get_description();
        add_names(desc, "Needs", opt->get_needs());
        add_names(desc, "Excludes", opt->get_excludes());
        return desc;
    }

private:
    void add_names(std::string& desc, const char* label, const std::set<CLI::Option*>& others) const {
        if (others.empty()) return;
        desc += "\n" + get_label(label) + ":";
        const char* gap = " ";
        for (const CLI::Option* other : others) {
            desc += gap + other->get_name();
            gap = ", ";
        }
    }
};

// Help and labels in the program's language.
void speak_russian(CLI::App& app) {
    auto formatter = std::make_shared<HelpFormatter>();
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

// A check for an option's value: "--capture --no-pause" or "-s --all-units"
// is a value left out, not a file or a unit of that name. The refused value
// is kept in `refused`.
CLI::Validator not_an_option(const std::string& option, std::optional<RefusedValue>& refused) {
    return CLI::Validator(
        [option, &refused](const std::string& value) {
            if (!value.starts_with("-")) return std::string();
            refused = RefusedValue{option, value};
            return "«" + value + "» — это параметр";
        },
        "", "not an option");
}

// The options, declared on the parser in the order of the help; the values go to `options`.
void declare_options(CLI::App& app, Options& options, std::optional<RefusedValue>& refused) {
    app.add_flag("--version", options.version, "Показать версию программы и её инструментов и выйти");
    app.add_flag("--no-pause", options.no_pause, "Не ждать Enter при ошибке");
    app.add_flag("--self-check", options.self_check, "Проверить комплект без подключения к авто");
    app.add_flag("--extract-driver", options.extract_driver, "Распаковать usb_driver.zip рядом с EXE");
    app.add_flag("--deploy", options.deploy, "Установить Pellaro (пункт 1) без меню и выйти");
    app.add_flag("--sideload", options.sideload, "Установить APK из other_apks (пункт 2) без меню и выйти");
    app.add_flag("--provision", options.provision, "Выдать права приложениям (пункт 3) без меню и выйти");
    app.add_flag("--status", options.status, "Показать состояние Pellaro на ГУ (ничего не меняет)");
    auto* probe = app.add_flag("--probe", options.probe,
                               "Проверить, поймёт ли программа ответы ГУ (ничего не меняет); код 0 — "
                               "развёртывание должно пройти");
    auto* capture = app.add_option("--capture", options.capture,
                                   "С --probe: записать все ответы ГУ в ФАЙЛ (JSON), чтобы отправить "
                                   "разработчикам")
                        ->type_name("ФАЙЛ")
                        ->allow_extra_args(false);
    capture->needs(probe);
    app.add_flag("--json", options.json,
                 "С --status, --probe, --deploy, --sideload или --provision: документ JSON на стандартный вывод "
                 "(текст для человека — в стандартный поток ошибок)");
    auto* serial = app.add_option("-s,--serial", options.serials,
                                  "Серийный номер ГУ (как в adb devices); без него — ANDROID_SERIAL или "
                                  "выбор. Без меню можно повторить: работа со всеми названными сразу")
                       ->type_name("SERIAL")
                       ->allow_extra_args(false);
    app.add_flag("--all-units", options.all_units, "Без меню: работать со всеми подключёнными ГУ сразу");
    capture->check(not_an_option("--capture", refused));
    serial->check(not_an_option("--serial", refused));
    auto* undo = app.add_option("--undo", options.undo,
                                "Вернуть на ГУ значения, изменённые прогоном из ОТЧЁТА (файл .json из logs); "
                                "изменённое после прогона не трогается, установки не отменяются")
                     ->type_name("ОТЧЁТ")
                     ->allow_extra_args(false);
    undo->check(not_an_option("--undo", refused));
    auto* plan = app.add_flag("--plan", options.plan,
                 "С --deploy, --provision или --sideload: показать, что действие сделает с ГУ "
                 "(установки, права, настройки, паузы), ничего не меняя; с --undo — что будет возвращено");
    app.add_flag("--watch", options.watch,
                 "Режим станции: с --deploy, --provision, --sideload или --status — ждать ГУ и "
                 "выполнять действие на каждом, как только оно подключено; Ctrl+C — итог дня");
    app.add_flag("--reinstall", options.reinstall,
                 "Без меню: удалять приложение вместе с его данными и ставить APK заново, когда установлена та же "
                 "или более новая версия или подпись другая (без него такая версия остаётся, данные целы)");
    app.add_flag("--yes", options.yes, "Устарел: ничего не удаляет; удаление с данными — только --reinstall");
    app.add_flag("--reboot-check", options.reboot_check,
                 "С --deploy или --provision: после прогона перезагрузить ГУ, дождаться загрузки (не дольше 180 с), "
                 "перечитать всё, что прогон установил, и проверить готовность снова");
    app.add_flag("--verbose", options.verbose,
                 "Показать в плане каждое значение (сейчас → будет) и каждый отказ ГУ, а не итоги "
                 "по приложениям")
        ->needs(plan);
    for (const Exclusion& pair : exclusive_options()) {
        app.get_option(std::string(spelling(pair.named)))->excludes(app.get_option(std::string(spelling(pair.other))));
    }
    app.footer("Коды выхода: 0 — готово, 1 — ошибка, 2 — неверные параметры, 130 — прервано.");
}

std::string program_name(const std::vector<std::string>& args) {
    return args.empty() ? "install" : platform::path_to_utf8(platform::path_from_utf8(args[0]).filename());
}

}  // namespace

std::variant<Options, HelpAsked, OptionProblem> read_command_line(const std::vector<std::string>& args) {
    Options options;
    std::optional<RefusedValue> refused;
    CLI::App app{"Установка Pellaro"};
    app.name(program_name(args));
    speak_russian(app);
    declare_options(app, options, refused);

    // An unknown option comes first: what follows it may be its value, not a word of its own.
    if (const auto unknown = first_unknown_option(app, args)) return unknown_option(app, *unknown);
    if (auto flag = flag_given_a_value(app, args)) return *std::move(flag);
    if (const CLI::Option* option = option_left_without_value(app, args)) {
        return OptionProblem{.kind = OptionProblemKind::value_missing, .option = option->get_name(),
                             .value_words = value_words(*option)};
    }
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(arg.c_str());
    if (argv.empty()) argv.push_back("install");
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        return HelpAsked{app.help()};
    } catch (const CLI::ParseError&) {
        return problem_of_parse_error(app, refused ? &*refused : nullptr);
    }
    // The options name exactly one run (see run_choice.h).
    const auto choice = choose_run(options);
    if (const auto* error = std::get_if<UsageError>(&choice)) {
        return OptionProblem{.kind = OptionProblemKind::no_single_run, .option = error->option,
                             .detail = error->problem};
    }
    return options;
}

Options parse_options(const std::vector<std::string>& args) {
    auto read = read_command_line(args);
    if (auto* options = std::get_if<Options>(&read)) return std::move(*options);
    if (const auto* help = std::get_if<HelpAsked>(&read)) {
        platform::write_stdout(help->text);
        throw RequestedExit{0};
    }
    platform::write_stderr("Ошибка параметров: " + describe(std::get<OptionProblem>(read)) + "\nСправка: " +
                           program_name(args) + " --help\n");
    throw RequestedExit{EXIT_USAGE};
}

}  // namespace launcher
