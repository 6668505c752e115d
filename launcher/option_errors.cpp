#include "launcher/option_errors.h"

#include <CLI/CLI.hpp>

#include "installer/text.h"
#include "launcher/closest_option.h"

namespace launcher {

namespace {

// The option names the parser knows, as they are typed: "--serial", "-s", ...
std::vector<std::string> known_option_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const auto& name : option->get_lnames()) names.push_back("--" + name);
        for (const auto& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// The parser checks its options in the order they were declared, each one's
// needs before its exclusions, and stops at the first broken rule: the same
// walk finds the options that broke it.
OptionProblem clash_of(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0) continue;
        for (const CLI::Option* excluded : option->get_excludes()) {
            if (excluded->count() > 0) {
                return {.kind = OptionProblemKind::clash, .option = option->get_name(), .other = excluded->get_name()};
            }
        }
    }
    return {};
}

OptionProblem missing_need_of(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0) continue;
        for (const CLI::Option* needed : option->get_needs()) {
            if (needed->count() == 0) {
                return {.kind = OptionProblemKind::needs, .option = option->get_name(), .other = needed->get_name()};
            }
        }
    }
    return {};
}

// A value missing at the end of the command line is refused before the parse
// (options.cpp); what is left of a wrong count is an option of one value
// given twice.
OptionProblem repeated_value_of(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_items_expected_max() == 1 && option->count() > 1) {
            return {.kind = OptionProblemKind::value_repeated, .option = option->get_name(),
                    .value_words = value_words(*option)};
        }
    }
    return {};
}

}  // namespace

std::string value_words(const CLI::Option& option) {
    // The type names are the help's own (add_option(...)->type_name).
    const std::string type = option.get_type_name();
    if (type == "SERIAL") return "серийный номер ГУ";
    if (type == "ФАЙЛ") return "путь к файлу";
    if (type == "ОТЧЁТ") return "путь к отчёту";
    return "значение";
}

OptionProblem unknown_option(const CLI::App& app, const std::string& typed) {
    const auto closest = launcher::closest_option(typed, known_option_names(app));
    return {.kind = OptionProblemKind::unknown_option, .option = typed, .other = closest.value_or(std::string())};
}

OptionProblem problem_of_parse_error(const CLI::App& app, const RefusedValue* refused) {
    try {
        throw;
    } catch (const CLI::ExcludesError&) {
        return clash_of(app);
    } catch (const CLI::RequiresError&) {
        return missing_need_of(app);
    } catch (const CLI::ExtrasError&) {
        // Every option is known by now (an unknown one is refused before the
        // parse): these are words of their own.
        return {.kind = OptionProblemKind::stray_words, .words = app.remaining(false)};
    } catch (const CLI::ArgumentMismatch&) {
        return repeated_value_of(app);
    } catch (const CLI::ValidationError&) {
        if (refused == nullptr) return {};
        const CLI::Option* option = app.get_option_no_throw(refused->option);
        return {.kind = OptionProblemKind::value_is_an_option, .option = refused->option,
                .value_words = option != nullptr ? value_words(*option) : "значение", .words = {refused->value}};
    } catch (const CLI::ParseError&) {
        return {};
    }
}

std::string describe(const OptionProblem& problem) {
    switch (problem.kind) {
        case OptionProblemKind::unknown_option:
            return "неизвестный параметр " + problem.option +
                   (problem.other.empty() ? std::string() : " — может быть, " + problem.other + "?");
        case OptionProblemKind::flag_given_a_value:
            return "параметр " + problem.option + " не принимает значение";
        case OptionProblemKind::value_missing:
        case OptionProblemKind::value_repeated:
            return "после " + problem.option + " нужен " + problem.value_words;
        case OptionProblemKind::value_is_an_option:
            return "после " + problem.option + " нужен " + problem.value_words + ", а «" +
                   (problem.words.empty() ? std::string() : problem.words.front()) + "» — это параметр";
        case OptionProblemKind::clash:
            return "параметры " + problem.option + " и " + problem.other + " нельзя указать вместе";
        case OptionProblemKind::needs:
            return "параметр " + problem.option + " нужен вместе с " + problem.other;
        case OptionProblemKind::stray_words:
            return (problem.words.size() == 1 ? "лишний аргумент: " : "лишние аргументы: ") +
                   installer::text::join(problem.words, " ");
        case OptionProblemKind::no_single_run:
            return problem.option + ": " + problem.detail;
        case OptionProblemKind::unreadable:
            break;
    }
    return "параметры не разобраны";
}

}  // namespace launcher
