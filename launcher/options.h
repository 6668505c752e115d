// The command line: the options the program takes, read into Options, with
// the help and the usage errors in the program's language.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "launcher/option_errors.h"
#include "launcher/run_choice.h"

namespace launcher {

// "--help": the help text, for standard output.
struct HelpAsked {
    std::string text;
};

// What the command line asks for: options that name one run, the help, or
// what is wrong with it. args[0] is the program.
std::variant<Options, HelpAsked, OptionProblem> read_command_line(const std::vector<std::string>& args);

// The options of the command line; after the help (exit 0) or a usage error
// on standard error (exit 2) ends the program with RequestedExit.
Options parse_options(const std::vector<std::string>& args);

}  // namespace launcher
