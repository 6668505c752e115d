/*
 * Keeps the running record of one action and words the advice for each failed step. begin_step
 * opens a step with its progress line, and while it runs, failures and warnings are parked in the
 * ActionRecord. The note_step overloads and note_cut_step all end in note_outcome, which turns
 * that parked state into one StepOutcome, clears it for the next step and then tells on_step. A
 * failure therefore has to be shown or kept before its step is noted, or the step's error falls
 * back to a general wording.
 */
#include "installer/action.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/progress_line.h"
#include "installer/text.h"
#include "platform/paths.h"

namespace installer {

// The quotes keep a path with spaces one word when it is typed into a shell.
std::string adb_command(const std::filesystem::path& kit_adb) {
    const std::string path = platform::path_to_utf8(kit_adb);
    return path.empty() ? std::string("adb") : "\"" + path + "\"";
}

// Values that could not be read before the write come first, then the others not yet listed: {a,
// b} and {b, c} give a, b, c.
std::vector<std::string> unread_values(const ActionRecord& record) {
    std::vector<std::string> names = record.not_undoable;
    for (const auto& name : record.not_read_back) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

namespace {

// A step that failed without a kind gets the install_failed advice, which is also the default for
// kinds without a case here. Only a conflict warns that app data will be deleted; the default says
// it is kept.
std::string install_remedy(std::optional<FailureKind> failure, Place place) {
    switch (failure.value_or(FailureKind::install_failed)) {
    case FailureKind::apk_missing:
        return "положите APK в комплект (проверенные пути — выше) и повторите";
    case FailureKind::install_conflict:
        return place == Place::menu
                   ? "повторите и ответьте y на вопрос об удалении — данные приложения будут удалены"
                   : "удалить приложение с данными и поставить APK — повторите с --reinstall";
    default:
        return "причина — в строке выше и в журнале; устраните её и повторите (данные приложений сохраняются)";
    }
}

}  // namespace

std::string rerun_words(std::string_view action, std::string_view menu_entry, bool in_menu) {
    if (in_menu) return menu_entry.empty() ? std::string("пункт меню") : "пункт " + std::string(menu_entry) + " меню";
    // "deploy-plan" has 11 characters, so dropping the 5 of the suffix leaves "deploy" and gives
    // "--deploy --plan".
    constexpr std::string_view PLAN = "-plan";
    if (action.ends_with(PLAN)) return "--" + std::string(action.substr(0, action.size() - PLAN.size())) + " --plan";
    return "--" + std::string(action);
}

std::string failure_line(const StepFailure& failure) {
    std::string line(text::trim(failure.what));
    for (const auto detail : text::split_lines(failure.detail)) {
        // Tested before each detail line, so a text that ends otherwise takes nothing more. Blank
        // lines are skipped without ending the search: "Paths:" with the detail lines "", "a:",
        // "b", "c" becomes "Paths: a: b".
        if (!line.ends_with(":")) break;
        const std::string_view words = text::trim(detail);
        if (!words.empty()) line += " " + std::string(words);
    }
    return line;
}

// The failure's kind is looked at first, then the step's kind; within a step, specific failures
// come before its general advice. A cut step does not get its advice here, because note_outcome
// words that itself.
std::string step_remedy(const Step& step, std::optional<FailureKind> failure, Place place,
                        const std::filesystem::path& kit_adb) {
    // A damaged APK's line names the file and what to do with it (the kit's
    // come again with the kit, the side-load's are the technician's), an
    // unusable unit's its state and what to do: the advice is not said twice.
    if (failure == FailureKind::apk_damaged || failure == FailureKind::unit_unusable) return {};
    switch (step.kind) {
    case StepKind::unit:
        if (failure == FailureKind::unit_busy) {
            return "дождитесь, пока та программа закончит, или завершите её, и повторите";
        }
        if (failure == FailureKind::logs_unwritable) {
            return "освободите место на диске или дайте права на запись в папку журналов и повторите";
        }
        return place == Place::menu ? "проверьте подключение (пункт 0 меню) и повторите"
                                    : "проверьте подключение (" + adb_command(kit_adb) + " devices) и повторите";
    case StepKind::suite_install:
    case StepKind::install_file:
        return install_remedy(failure, place);
    case StepKind::provisioning:
        return std::string(place == Place::menu ? "повторите пункт 3 меню" : "повторите --provision") +
               "; отказы ГУ перечислены в отчёте";
    case StepKind::overlay_access:
        // Another run would fail the same way: the remedy is the one that turns the service on.
        if (failure == FailureKind::overlay_service_missing) return "поставьте версию комплекта: " + std::string(REINSTALL_KIT_APPS);
        if (failure == FailureKind::overlay_not_kept) {
            return "ГУ само выключает специальные возможности: включите службу на ГУ вручную (" +
                   std::string(OVERLAY_SWITCH_PLACE) + ") и проверьте --status";
        }
        return "включите службу оверлея Corvane в специальных возможностях и повторите";
    case StepKind::probe:
        return "устраните строки ❌ таблицы проверки (что делать — под каждой) и проверьте снова";
    default:
        return "повторите действие; подробности в журнале";
    }
}

namespace {

// `step` is none for a name no step has.
bool note_outcome(ActionRecord& record, std::string name, const std::optional<Step>& step, bool ok) {
    // One reading of the clock ends this step and starts the next, so the time between two steps
    // counts towards the later one.
    const auto now = std::chrono::steady_clock::now();
    StepOutcome outcome{std::move(name), ok, 0, {}};
    // A start still at the clock's zero point means none was set; the duration then stays 0.
    if (record.step_started != std::chrono::steady_clock::time_point{}) {
        outcome.duration_seconds = std::chrono::duration<double>(now - record.step_started).count();
    }
    // A failure kept during a step that still succeeded is not reported; it is dropped with the
    // reset below.
    if (!ok) {
        const std::optional<FailureKind> kind =
            record.step_failure ? std::optional(record.step_failure->kind) : std::nullopt;
        // The kept failure is preferred, then the step's own subject, then its bare name. The name
        // is read from outcome because the parameter has been moved from.
        const std::string subject = record.step_failure ? failure_line(*record.step_failure)
                                    : step              ? step_subject(*step)
                                                        : "шаг «" + outcome.step + "» не удался";
        const std::string remedy =
            kind == FailureKind::cut ? "повторите " + rerun_words(record.action, record.menu_entry, record.in_menu)
            : step ? step_remedy(*step, kind, record.in_menu ? Place::menu : Place::options, record.kit_adb)
                   : "повторите действие; подробности в журнале";
        outcome.cut = kind == FailureKind::cut;
        outcome.error = remedy.empty() ? subject : subject + " — " + remedy;
    }
    outcome.warning = std::move(record.step_warning);
    // A moved-from string has no guaranteed content, so it is cleared explicitly; otherwise the
    // next step could carry this warning.
    record.step_warning.clear();
    record.step_started = now;
    record.step_failure.reset();
    record.current_step.reset();
    record.progress_line.reset();
    // The outcome is stored before on_step is called, so the callback sees a record that already
    // holds it and has no step under way.
    record.steps.push_back(std::move(outcome));
    if (record.on_step) record.on_step(record.steps.back());
    return ok;
}

}  // namespace

void begin_step(ActionRecord& record, const Step& step) {
    record.current_step = step;
    // Assignment alone would construct the new line before releasing the old one.
    record.progress_line.reset();  // the step before ends its line first
    record.progress_line = std::make_shared<ProgressLine>(step_board_words(step));
}

void count_step_writes(ActionRecord& record, std::size_t answered) {
    if (record.progress_line) record.progress_line->count_writes(answered);
}

// The cut replaces any failure kept earlier in the step. Since noting the step empties
// current_step, a second call adds nothing.
void note_cut_step(ActionRecord& record, const std::string& why) {
    if (!record.current_step) return;
    // A copy, because current_step is reset while the step is being noted.
    const Step step = *record.current_step;
    record.step_failure = StepFailure{FailureKind::cut, "шаг прерван: " + why};
    note_step(record, step, false);
}

bool note_step(ActionRecord& record, const Step& step, bool ok) { return note_outcome(record, step_name(step), step, ok); }

// A name that step_named does not know is still recorded as given, with the general advice if it
// failed.
bool note_step(ActionRecord& record, std::string_view step, bool ok) {
    return note_outcome(record, std::string(step), step_named(step), ok);
}

void note_warning(ActionRecord& record, const std::string& text) {
    print_line("   ⚠️ " + text);
    record.warnings.push_back(text);
    // Several warnings in one step are joined, "a" and "b" becoming "a; b", while record.warnings
    // keeps them apart. One given between steps goes to the next step noted.
    record.step_warning = record.step_warning.empty() ? text : record.step_warning + "; " + text;
}

void show_failure(ActionRecord* record, const StepFailure& failure) {
    print_line(failure.what);
    if (!failure.detail.empty()) print_line(failure.detail);
    keep_failure(record, failure);
}

// A later failure replaces an earlier one, so the step's error tells of the last.
void keep_failure(ActionRecord* record, StepFailure failure) {
    if (record) record->step_failure = std::move(failure);
}

void show_progress(ActionRecord& record, const std::string& line) {
    print_line(line);
    if (record.progress_line) record.progress_line->relabel(line);
    if (record.on_progress) record.on_progress(line);
}

}  // namespace installer
