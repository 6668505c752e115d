#include "launcher/run_choice.h"

#include <utility>

namespace launcher {

namespace {

// The unit actions the options name, in the order of the help.
std::vector<std::pair<RunKind, const char*>> named_actions(const Options& options) {
    std::vector<std::pair<RunKind, const char*>> named;
    if (options.deploy) named.emplace_back(RunKind::deploy, "--deploy");
    if (options.sideload) named.emplace_back(RunKind::sideload, "--sideload");
    if (options.provision) named.emplace_back(RunKind::provision, "--provision");
    if (options.status) named.emplace_back(RunKind::status, "--status");
    if (options.probe) named.emplace_back(RunKind::probe, "--probe");
    if (!options.undo.empty()) named.emplace_back(RunKind::undo, "--undo");
    return named;
}

bool one_of(RunKind kind, std::initializer_list<RunKind> kinds) {
    for (const RunKind candidate : kinds) {
        if (candidate == kind) return true;
    }
    return false;
}

// What the options that shape an action allow with the one named (the menu when none).
std::variant<RunChoice, UsageError> shape_action(const Options& options, RunKind kind) {
    using enum RunKind;
    const bool several = options.all_units || options.serials.size() > 1;
    const bool action = kind != menu;
    if (several && kind == undo) {
        return UsageError{options.all_units ? "--all-units" : "--serial",
                          "--undo возвращает значения на одном устройстве — на том, что в отчёте (или одном "
                          "названном --serial)"};
    }
    if (several && !action) {
        return UsageError{"--all-units / --serial",
                          "несколько устройств — только с --deploy, --sideload, --provision, --status или --probe"};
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
    if (options.watch && (several || !options.serials.empty())) {
        return UsageError{"--watch", "станция работает со всеми подключёнными устройствами: без --serial и --all-units"};
    }
    if (options.plan && !one_of(kind, {deploy, sideload, provision, undo})) {
        return UsageError{"--plan", "только с --deploy, --provision, --sideload или --undo"};
    }
    if (options.plan && options.watch) return UsageError{"--plan", "без --watch: план — для одного прогона"};
    if (options.reinstall && !one_of(kind, {deploy, sideload, provision})) {
        return UsageError{"--reinstall", "только с --deploy, --sideload или --provision"};
    }
    if (!options.capture.empty() && kind != probe) return UsageError{"--capture", "только с --probe"};
    return RunChoice{kind, options.plan, options.watch, several};
}

}  // namespace

std::variant<RunChoice, UsageError> choose_run(const Options& options) {
    const auto named = named_actions(options);
    if (named.size() > 1) {
        return UsageError{named[0].second, std::string("нельзя указать вместе с ") + named[1].second +
                                               ": за один запуск — одно действие"};
    }
    // The kit options need no unit; the driver wins over the others.
    const bool kit_option = options.extract_driver || options.version || options.self_check;
    if (kit_option && !named.empty()) {
        const char* kit = options.extract_driver ? "--extract-driver" : options.version ? "--version" : "--self-check";
        return UsageError{kit, std::string("проверяет комплект без устройства: нельзя вместе с ") + named[0].second};
    }
    auto shaped = shape_action(options, named.empty() ? RunKind::menu : named[0].first);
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
