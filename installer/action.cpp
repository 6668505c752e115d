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

// What failed when a step ends without a failure line of its own.
std::string step_subject(std::string_view step) {
    if (step == "unit") return "нет готового устройства";
    if (step == "suite_install") return "установка приложений Pellaro не удалась";
    if (step == "provisioning") return "выдача прав не завершилась";
    if (step == "overlay_access") return "служба оверлея не включилась";
    if (step == "wifi") return "Wi-Fi не включился";
    if (step == "launcher") return "лаунчер не перезапустился";
    if (step == "start") return "Corvane не запустился";
    if (step == "status") return "состояние устройства не прочитано";
    if (step == "probe") return "устройство не готово к развёртыванию";
    return "шаг «" + step_title(step) + "» не удался";
}

}  // namespace

std::string step_title(std::string_view step) {
    static const std::pair<std::string_view, std::string_view> TITLES[] = {
        {"unit", "Подключение к устройству"},   {"suite_install", "Установка приложений Pellaro"},
        {"provisioning", "Выдача прав и настройка"}, {"overlay_access", "Служба оверлея"},
        {"wifi", "Wi-Fi"},                      {"launcher", "Перезапуск лаунчера"},
        {"start", "Запуск Corvane"},            {"status", "Состояние устройства"},
        {"probe", "Проверка устройства"},       {"undo", "Отмена изменений"},
        {"undo_plan", "План отмены"}};
    for (const auto& [name, title] : TITLES) {
        if (step == name) return std::string(title);
    }
    if (step.starts_with("install ")) return "Установка " + std::string(step.substr(8));
    return std::string(step);
}

namespace {

// The kit's own adb as a technician would type it (Windows has no adb on its
// search path): the path --self-check prints.
std::string adb_command(const std::filesystem::path& kit_adb) {
    const std::string path = platform::path_to_utf8(kit_adb);
    return path.empty() ? std::string("adb") : "\"" + path + "\"";
}

bool version_or_signature_conflict(std::string_view failure) {
    return text::contains(failure, "INSTALL_FAILED_VERSION_DOWNGRADE") ||
           text::contains(failure, "INSTALL_FAILED_UPDATE_INCOMPATIBLE") ||
           text::contains(text::ascii_lower(failure), "signatures do not match") ||
           text::contains(failure, "Install canceled by user.") || text::contains(failure, "<= installed");
}

}  // namespace

std::string step_advice(std::string_view step, std::string_view failure, bool in_menu,
                        const std::filesystem::path& kit_adb) {
    if (step == "unit") {
        return in_menu ? "проверьте подключение (пункт 0 меню) и повторите"
                       : "проверьте подключение (" + adb_command(kit_adb) + " devices) и повторите";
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

bool note_step(ActionRecord& record, std::string step, bool ok) {
    const auto now = std::chrono::steady_clock::now();
    StepOutcome outcome{std::move(step), ok, 0, {}};
    if (record.step_started != std::chrono::steady_clock::time_point{}) {
        outcome.duration_seconds = std::chrono::duration<double>(now - record.step_started).count();
    }
    if (!ok) {
        const std::string subject = record.step_failure.empty() ? step_subject(outcome.step) : record.step_failure;
        outcome.error = subject + " — " + step_advice(outcome.step, record.step_failure, record.in_menu, record.kit_adb);
    }
    outcome.warning = std::move(record.step_warning);
    record.step_warning.clear();
    record.step_started = now;
    record.step_failure.clear();
    record.steps.push_back(std::move(outcome));
    if (record.on_step) record.on_step(record.steps.back());
    return ok;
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
