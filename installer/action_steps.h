// The steps the workflows are made of, in one table: the name the reports
// carry, the title the console announces, what failed when a step fails
// without a failure of its own, and the words the several-units board uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace installer {

enum class StepKind {
    unit,            // a ready unit to work on
    suite_install,   // the suite's APKs
    provisioning,    // grants and settings
    overlay_access,  // the main app's overlay service
    wifi,
    launcher,        // the launcher restarted
    start,           // the main app started
    status,          // the unit's state read
    probe,           // the unit's capabilities checked
    undo,            // a run's changes put back
    undo_plan,       // what putting them back would do
    install_file,    // one APK of the side-load
};

// A step of a workflow; the side-load's install of one APK carries the file
// as the console shows it ("maps.apk", "sub/maps.apk").
struct Step {
    Step(StepKind step_kind) : kind(step_kind) {}  // NOLINT(google-explicit-constructor): a step is its kind
    static Step install(std::string file);

    StepKind kind;
    std::string file;

    bool operator==(const Step&) const = default;
};

// "unit", "suite_install", "install maps.apk": as the reports name the step.
std::string step_name(const Step& step);
// The step of that name; none for a name no step has.
std::optional<Step> step_named(std::string_view name);

// "Подключение к ГУ", "Установка maps.apk": as the console announces it.
std::string step_title(const Step& step);
// The title of the step of that name; the name itself when no step has it.
std::string step_title(std::string_view name);

// What failed when the step fails without a failure of its own: "нет готового ГУ".
std::string step_subject(const Step& step);

// "подключение", "установка maps.apk": the step on the several-units board.
std::string step_board_words(const Step& step);

}  // namespace installer
