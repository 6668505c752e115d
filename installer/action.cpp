#include "installer/action.h"

#include <utility>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/text.h"
#include "platform/paths.h"

namespace installer {

namespace {

// How the lines that report a failure begin, leading blanks aside.
constexpr std::string_view FAILURE_HEADS[] = {"❌", "Install failed:", "Push failed:", "ERROR:", "⏱",
                                              "Install canceled by user.", "✗"};

}  // namespace

namespace {

// The kit's own adb as a technician would type it (Windows has no adb on its
// search path): the path --self-check prints.
std::string kit_adb() {
    const std::string path = platform::path_to_utf8(config().ADB_EXE);
    return path.empty() ? std::string("adb") : "\"" + path + "\"";
}

bool version_or_signature_conflict(std::string_view failure) {
    return text::contains(failure, "INSTALL_FAILED_VERSION_DOWNGRADE") ||
           text::contains(failure, "INSTALL_FAILED_UPDATE_INCOMPATIBLE") ||
           text::contains(text::ascii_lower(failure), "signatures do not match") ||
           text::contains(failure, "Install canceled by user.") || text::contains(failure, "<= installed");
}

}  // namespace

std::string step_advice(std::string_view step, std::string_view failure, bool in_menu) {
    if (step == "unit") {
        return in_menu ? "проверьте подключение (пункт 0 меню) и повторите"
                       : "проверьте подключение (" + kit_adb() + " devices) и повторите";
    }
    if (step == "suite_install" || step.starts_with("install ")) {
        if (text::contains(failure, "Не найден")) return "положите APK в комплект (проверенные пути — выше) и повторите";
        if (text::contains(failure, "повреждён")) {
            // The side-load's own steps are "install FILE"; the suite's APKs come with the kit.
            return step == "suite_install" ? "скачайте комплект заново и повторите"
                                           : "замените или уберите этот файл в other_apks и повторите";
        }
        if (version_or_signature_conflict(failure)) {
            return in_menu ? "повторите и ответьте y на вопрос об удалении — данные приложения будут удалены"
                           : "удалить приложение с данными и поставить APK — повторите с --reinstall";
        }
        return "причина — в строке выше и в журнале; устраните её и повторите (данные приложений сохраняются)";
    }
    if (step == "provisioning") {
        return std::string(in_menu ? "повторите пункт 3 меню" : "повторите --provision") +
               "; отказы устройства перечислены в отчёте";
    }
    if (step == "overlay_access") return "включите службу оверлея Corvane в специальных возможностях и повторите";
    if (step == "probe") return "устраните строки ❌ таблицы проверки (что делать — под каждой) и проверьте снова";
    return "повторите действие; подробности в журнале";
}

namespace {

// `step` is none for a name no step has.
bool note_outcome(ActionRecord& record, std::string name, const std::optional<Step>& step, bool ok) {
    const auto now = std::chrono::steady_clock::now();
    StepOutcome outcome{std::move(name), ok, 0, {}};
    if (record.step_started != std::chrono::steady_clock::time_point{}) {
        outcome.duration_seconds = std::chrono::duration<double>(now - record.step_started).count();
    }
    if (!ok) {
        const std::string subject = !record.step_failure.empty() ? record.step_failure
                                    : step                       ? step_subject(*step)
                                                                 : "шаг «" + outcome.step + "» не удался";
        outcome.error = subject + " — " + step_advice(outcome.step, record.step_failure, record.in_menu);
    }
    outcome.warning = std::move(record.step_warning);
    record.step_warning.clear();
    record.step_started = now;
    record.step_failure.clear();
    record.steps.push_back(std::move(outcome));
    if (record.on_step) record.on_step(record.steps.back());
    return ok;
}

}  // namespace

bool note_step(ActionRecord& record, const Step& step, bool ok) { return note_outcome(record, step_name(step), step, ok); }

bool note_step(ActionRecord& record, std::string_view step, bool ok) {
    return note_outcome(record, std::string(step), step_named(step), ok);
}

void note_warning(ActionRecord& record, const std::string& text) {
    print_line("   ⚠️ " + text);
    record.warnings.push_back(text);
    record.step_warning = record.step_warning.empty() ? text : record.step_warning + "; " + text;
}

void note_console_line(ActionRecord& record, std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return;
    for (const auto head : FAILURE_HEADS) {
        if (trimmed.starts_with(head)) {
            record.step_failure = std::string(trimmed);
            return;
        }
    }
    if (!record.step_failure.empty() && record.step_failure.ends_with(":")) {
        record.step_failure += " " + std::string(trimmed);
    }
}

void show_progress(ActionRecord& record, const std::string& line) {
    print_line(line);
    if (record.on_progress) record.on_progress(line);
}

}  // namespace installer
