/*
 * Turns a step into the words that each place shows for it, all taken from one constant table with
 * a row per kind. The functions that start from a step find its row by kind, pick a column and,
 * for an install, add the file at the end. step_named runs the other way, from a report's name
 * back to a step, which lets a title be found when only the name is at hand.
 */
#include "installer/action_steps.h"

#include <utility>

namespace installer {

namespace {

struct StepRow {
    StepKind kind;
    std::string_view name;     // the report's; an install's is followed by its file
    std::string_view title;    // the console's; an install's is followed by its file
    std::string_view subject;  // empty: "шаг «TITLE» не удался"
    std::string_view board;    // empty: the name; an install's is followed by its file
};

// The install row's texts end in a space because the file is joined on directly, and step_named
// matches that same name as a prefix.
constexpr StepRow STEPS[] = {
    {StepKind::unit, "unit", "Подключение к ГУ", "нет готового ГУ", "подключение"},
    {StepKind::suite_install, "suite_install", "Установка приложений Pellaro", "установка приложений Pellaro не удалась",
     "установка Pellaro"},
    {StepKind::provisioning, "provisioning", "Выдача прав и настройка", "выдача прав не завершилась",
     "права и настройки"},
    {StepKind::overlay_access, "overlay_access", "Служба оверлея", "служба оверлея не включилась", "служба оверлея"},
    {StepKind::wifi, "wifi", "Wi-Fi", "Wi-Fi не включился", "Wi-Fi"},
    {StepKind::launcher, "launcher", "Перезапуск лаунчера", "лаунчер не перезапустился", "перезапуск лаунчера"},
    {StepKind::start, "start", "Запуск Corvane", "Corvane не запустился", "запуск Corvane"},
    {StepKind::status, "status", "Состояние ГУ", "состояние ГУ не прочитано", "состояние"},
    {StepKind::probe, "probe", "Проверка ГУ", "ГУ не готово к развёртыванию", "проверка ГУ"},
    {StepKind::undo, "undo", "Отмена изменений", {}, {}},
    {StepKind::undo_plan, "undo_plan", "План отмены", {}, {}},
    {StepKind::install_file, "install ", "Установка ", {}, "установка "},
};

const StepRow& row_of(StepKind kind) {
    for (const auto& row : STEPS) {
        if (row.kind == kind) return row;
    }
    return STEPS[0];  // every kind has its row (the step table's test says so)
}

// The row's text, followed by the file for an install.
std::string with_file(std::string_view text, const Step& step) {
    return std::string(text) + (step.kind == StepKind::install_file ? step.file : std::string());
}

}  // namespace

Step Step::install(std::string file) {
    Step step(StepKind::install_file);
    step.file = std::move(file);
    return step;
}

std::string step_name(const Step& step) { return with_file(row_of(step.kind).name, step); }

// Undoes step_name: "install maps.apk" loses the eight characters of "install " and gives the file
// maps.apk. Other rows must match whole, so "unit 2" is no step.
std::optional<Step> step_named(std::string_view name) {
    for (const auto& row : STEPS) {
        if (row.kind == StepKind::install_file) {
            if (name.starts_with(row.name)) return Step::install(std::string(name.substr(row.name.size())));
        } else if (name == row.name) {
            return Step(row.kind);
        }
    }
    return std::nullopt;
}

std::string step_title(const Step& step) { return with_file(row_of(step.kind).title, step); }

std::string step_title(std::string_view name) {
    const auto step = step_named(name);
    return step ? step_title(*step) : std::string(name);
}

std::string step_subject(const Step& step) {
    const StepRow& row = row_of(step.kind);
    // Undo, its plan and an install have no subject, so an install of maps.apk gives "шаг
    // «Установка maps.apk» не удался".
    return row.subject.empty() ? "шаг «" + step_title(step) + "» не удался" : std::string(row.subject);
}

std::string step_board_words(const Step& step) {
    const StepRow& row = row_of(step.kind);
    // step_name already carries the file, so only the board text goes through with_file.
    return row.board.empty() ? step_name(step) : with_file(row.board, step);
}

}  // namespace installer
