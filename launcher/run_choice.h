// The program's options and the one thing they ask for: every combination of
// options names exactly one run (the menu, a kit check, or one action on the
// unit); a combination that names none where it needs one, or two, is a usage
// error. There is no default action.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace launcher {

struct Options {
    bool no_pause = false;
    bool self_check = false;
    bool extract_driver = false;
    // One workflow without the menu.
    bool deploy = false;
    bool sideload = false;
    bool provision = false;
    bool status = false;
    bool probe = false;
    bool watch = false;      // station mode: the action on every unit as it is plugged in
    std::string undo;        // --undo REPORT: put back what that run changed
    bool plan = false;       // show what the action (or --undo) would do, change nothing
    std::string capture;     // --capture FILE: the probe's answers, written there
    bool json = false;
    bool version = false;
    bool yes = false;        // accepted from older scripts; deletes nothing
    bool reinstall = false;
    bool all_units = false;
    std::vector<std::string> serials;
    bool reboot_check = false;  // after the run: restart the unit and judge it again
    bool verbose = false;    // with --plan: every value the plan holds, not the summary
};

enum class RunKind {
    extract_driver,  // unpack the USB driver (wins over --self-check and --version)
    version,
    self_check,
    menu,
    deploy,
    sideload,
    provision,
    status,
    probe,
    undo,
};

struct RunChoice {
    RunKind kind = RunKind::menu;
    bool plan = false;           // what the action would do, nothing changed
    bool watch = false;          // station mode
    bool several_units = false;  // --all-units or more than one --serial
    bool reboot_check = false;   // the unit restarted after the run and judged again
    bool every_value = false;    // a plan that shows every value (--verbose)
};

// A combination that names no run or two: the option at fault and what is wrong.
struct UsageError {
    std::string option;
    std::string problem;
};

// The options that shape the run and can rule each other out.
enum class RunOption { deploy, sideload, provision, status, probe, undo, plan, watch, serial, all_units, reboot_check };

// The option as the help spells it: "--deploy", "--all-units", "--serial".
std::string_view spelling(RunOption option);

// Whether the options hold the option (a flag set, a value given).
bool given(const Options& options, RunOption option);

// Two options that cannot be given together; `named` is the one a refusal
// names, `why` says why they do not go together.
struct Exclusion {
    RunOption named;
    RunOption other;
    std::string_view why;
};

// Every pair of options that exclude each other, each pair once. The option
// parser refuses them (excludes) and choose_run does too.
std::span<const Exclusion> exclusive_options();

// Pure: the run the options ask for.
std::variant<RunChoice, UsageError> choose_run(const Options& options);

// Whether the run works on a unit without the menu (one action, then exit).
bool is_unit_action(RunKind kind);

}  // namespace launcher
