#include "launcher/run_choice.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace launcher {

namespace {

constexpr std::string_view ONE_ACTION = "за один запуск — одно действие";
constexpr std::string_view ONE_UNIT = "станция работает со всеми подключёнными ГУ";
constexpr std::string_view REBOOT_AFTER = "проверка перезагрузкой — после --deploy или --provision";

constexpr std::array EXCLUSIVE_OPTIONS = {
    // One action per run.
    Exclusion{RunOption::deploy, RunOption::sideload, ONE_ACTION},
    Exclusion{RunOption::deploy, RunOption::provision, ONE_ACTION},
    Exclusion{RunOption::deploy, RunOption::status, ONE_ACTION},
    Exclusion{RunOption::deploy, RunOption::probe, ONE_ACTION},
    Exclusion{RunOption::deploy, RunOption::undo, ONE_ACTION},
    Exclusion{RunOption::sideload, RunOption::provision, ONE_ACTION},
    Exclusion{RunOption::sideload, RunOption::status, ONE_ACTION},
    Exclusion{RunOption::sideload, RunOption::probe, ONE_ACTION},
    Exclusion{RunOption::sideload, RunOption::undo, ONE_ACTION},
    Exclusion{RunOption::provision, RunOption::status, ONE_ACTION},
    Exclusion{RunOption::provision, RunOption::probe, ONE_ACTION},
    Exclusion{RunOption::provision, RunOption::undo, ONE_ACTION},
    Exclusion{RunOption::status, RunOption::probe, ONE_ACTION},
    Exclusion{RunOption::status, RunOption::undo, ONE_ACTION},
    Exclusion{RunOption::probe, RunOption::undo, ONE_ACTION},
    // The units: named, or all of them.
    Exclusion{RunOption::all_units, RunOption::serial, "все подключённые ГУ или названные"},
    Exclusion{RunOption::all_units, RunOption::undo, "--undo возвращает значения на одном ГУ"},
    // A plan shows what an action would change; a read-only one changes nothing.
    Exclusion{RunOption::plan, RunOption::status, "состояние ничего не меняет"},
    Exclusion{RunOption::plan, RunOption::probe, "проверка ничего не меняет"},
    Exclusion{RunOption::plan, RunOption::watch, "план — для одного прогона"},
    // The station runs a workflow or the status on every unit plugged in.
    Exclusion{RunOption::watch, RunOption::serial, ONE_UNIT},
    Exclusion{RunOption::watch, RunOption::all_units, ONE_UNIT},
    Exclusion{RunOption::watch, RunOption::probe, "станция — для --deploy, --provision, --sideload или --status"},
    Exclusion{RunOption::watch, RunOption::undo, "станция — для --deploy, --provision, --sideload или --status"},
    // The check after a restart judges what a deployment or a provisioning pass left.
    Exclusion{RunOption::reboot_check, RunOption::sideload, REBOOT_AFTER},
    Exclusion{RunOption::reboot_check, RunOption::status, REBOOT_AFTER},
    Exclusion{RunOption::reboot_check, RunOption::probe, REBOOT_AFTER},
    Exclusion{RunOption::reboot_check, RunOption::undo, REBOOT_AFTER},
    Exclusion{RunOption::reboot_check, RunOption::plan, "план ничего не меняет, и перезагружать ГУ незачем"},
};

// The unit actions, in the order of the help, and the option that names each.
constexpr std::array<std::pair<RunKind, RunOption>, 6> ACTIONS = {{
    {RunKind::deploy, RunOption::deploy},
    {RunKind::sideload, RunOption::sideload},
    {RunKind::provision, RunOption::provision},
    {RunKind::status, RunOption::status},
    {RunKind::probe, RunOption::probe},
    {RunKind::undo, RunOption::undo},
}};

bool one_of(RunKind kind, std::initializer_list<RunKind> kinds) {
    for (const RunKind candidate : kinds) {
        if (candidate == kind) return true;
    }
    return false;
}

// What the options that shape an action allow with the one named (the menu
// when none); the pairs that exclude each other are refused before.
std::variant<RunChoice, UsageError> shape_action(const Options& options, RunKind kind) {
    using enum RunKind;
    const bool several = options.all_units || options.serials.size() > 1;
    const bool action = kind != menu;
    if (several && kind == undo) {
        return UsageError{"--serial",
                          "--undo возвращает значения на одном ГУ — на том, что в отчёте (или одном "
                          "названном --serial)"};
    }
    if (several && !action) {
        return UsageError{"--all-units / --serial",
                          "несколько ГУ — только с --deploy, --sideload, --provision, --status или --probe"};
    }
    if (options.json && !action) {
        return UsageError{"--json", "только с --status, --probe, --deploy, --sideload, --provision или --undo"};
    }
    if (options.watch && !one_of(kind, {deploy, sideload, provision, status})) {
        return UsageError{"--watch", "только с --deploy, --provision, --sideload или --status"};
    }
    if (options.watch && options.json) {
        return UsageError{"--watch", "без --json: итог смены — в файле дня station-ГГГГ-ММ-ДД.csv"};
    }
    if (options.plan && !one_of(kind, {deploy, sideload, provision, undo})) {
        return UsageError{"--plan", "только с --deploy, --provision, --sideload или --undo"};
    }
    if (options.reinstall && !one_of(kind, {deploy, sideload, provision})) {
        return UsageError{"--reinstall", "только с --deploy, --sideload или --provision"};
    }
    if (!options.capture.empty() && kind != probe) return UsageError{"--capture", "только с --probe"};
    if (options.reboot_check && !one_of(kind, {deploy, provision})) {
        return UsageError{"--reboot-check", "только с --deploy или --provision"};
    }
    if (options.verbose && !options.plan) return UsageError{"--verbose", "только с --plan"};
    return RunChoice{kind, options.plan, options.watch, several, options.reboot_check, options.verbose};
}

}  // namespace

std::string_view spelling(RunOption option) {
    switch (option) {
        case RunOption::deploy: return "--deploy";
        case RunOption::sideload: return "--sideload";
        case RunOption::provision: return "--provision";
        case RunOption::status: return "--status";
        case RunOption::probe: return "--probe";
        case RunOption::undo: return "--undo";
        case RunOption::plan: return "--plan";
        case RunOption::watch: return "--watch";
        case RunOption::serial: return "--serial";
        case RunOption::all_units: return "--all-units";
        case RunOption::reboot_check: return "--reboot-check";
    }
    return {};
}

bool given(const Options& options, RunOption option) {
    switch (option) {
        case RunOption::deploy: return options.deploy;
        case RunOption::sideload: return options.sideload;
        case RunOption::provision: return options.provision;
        case RunOption::status: return options.status;
        case RunOption::probe: return options.probe;
        case RunOption::undo: return !options.undo.empty();
        case RunOption::plan: return options.plan;
        case RunOption::watch: return options.watch;
        case RunOption::serial: return !options.serials.empty();
        case RunOption::all_units: return options.all_units;
        case RunOption::reboot_check: return options.reboot_check;
    }
    return false;
}

std::span<const Exclusion> exclusive_options() { return EXCLUSIVE_OPTIONS; }

std::variant<RunChoice, UsageError> choose_run(const Options& options) {
    for (const Exclusion& pair : EXCLUSIVE_OPTIONS) {
        if (given(options, pair.named) && given(options, pair.other)) {
            return UsageError{std::string(spelling(pair.named)),
                              "нельзя указать вместе с " + std::string(spelling(pair.other)) + ": " +
                                  std::string(pair.why)};
        }
    }
    // One action at most is left: the exclusions above rule out two.
    const auto named = std::find_if(ACTIONS.begin(), ACTIONS.end(),
                                    [&](const auto& action) { return given(options, action.second); });
    const bool action = named != ACTIONS.end();
    // The kit options need no unit; the driver wins over the others.
    const bool kit_option = options.extract_driver || options.version || options.self_check;
    if (kit_option && action) {
        const char* kit = options.extract_driver ? "--extract-driver" : options.version ? "--version" : "--self-check";
        return UsageError{kit, "проверяет комплект без ГУ: нельзя вместе с " + std::string(spelling(named->second))};
    }
    auto shaped = shape_action(options, action ? named->first : RunKind::menu);
    if (std::holds_alternative<UsageError>(shaped) || !kit_option) return shaped;
    if (options.extract_driver) return RunChoice{RunKind::extract_driver};
    if (options.version) return RunChoice{RunKind::version};
    return RunChoice{RunKind::self_check};
}

bool is_unit_action(RunKind kind) {
    switch (kind) {
        case RunKind::extract_driver:
        case RunKind::version:
        case RunKind::self_check:
        case RunKind::menu:
            return false;
        case RunKind::deploy:
        case RunKind::sideload:
        case RunKind::provision:
        case RunKind::status:
        case RunKind::probe:
        case RunKind::undo:
            return true;
    }
    return false;
}

}  // namespace launcher
