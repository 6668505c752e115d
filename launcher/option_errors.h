// Usage errors of the command line: what is wrong as a value, and its one
// line in the program's language ("Ошибка параметров: <line>").
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace launcher {

enum class OptionProblemKind {
    unknown_option,      // a word written as an option that names none
    flag_given_a_value,  // "--self-check=false"
    value_missing,       // "--undo" with nothing after it
    value_repeated,      // "--undo A --undo B": one value taken, two given
    value_is_an_option,  // "--undo --plan": the value left out, the next option taken for it
    clash,               // two options that exclude each other
    needs,               // an option given without the one it goes with
    stray_words,         // words of their own, no option's value
    no_single_run,       // the options name no run where one is needed, or two (run_choice.h)
    unreadable,          // anything else the parser refused
};

struct OptionProblem {
    OptionProblemKind kind = OptionProblemKind::unreadable;
    // The option at fault as typed (unknown) or as the help spells it.
    std::string option = {};
    // clash, needs: the other option; unknown_option: the known one closest
    // to it, if one is close.
    std::string other = {};
    // no_single_run: what is wrong with the combination.
    std::string detail = {};
    // value_missing, value_repeated, value_is_an_option: what the option
    // takes, in words.
    std::string value_words = {};
    // stray_words: the words, in the order of the command line;
    // value_is_an_option: the word taken for the value.
    std::vector<std::string> words = {};
};

// The problem in one line, without the "Ошибка параметров: " in front.
std::string describe(const OptionProblem& problem);

// What the value an option takes is, in words ("путь к отчёту").
std::string value_words(const CLI::Option& option);

// An unknown option, with the known one closest to it by edit distance.
OptionProblem unknown_option(const CLI::App& app, const std::string& typed);

// A word typed in place of an option's value and refused by its check.
struct RefusedValue {
    std::string option = {};
    std::string value;
};

// The problem of the parse error being handled (call it inside a catch of
// CLI::ParseError): read from the error's kind and the parser's options: which
// options clashed, which is missing the one it needs, which words were left
// over. `refused` is the value a check refused during the parse, if any.
OptionProblem problem_of_parse_error(const CLI::App& app, const RefusedValue* refused);

}  // namespace launcher
