#include "installer/changes/undo.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/unit_choice.h"

namespace installer {

namespace {

// A value as the run left it: read at its end, else what its writes gave it
// (a run the unit or Ctrl+C cut short could not read it again).
const std::optional<std::string>& left_by_run(const ChangedValue& value) {
    return value.after ? value.after : value.wrote;
}

std::optional<std::string> text_of(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

ChangeSubject subject_of(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("kind") || !json["kind"].is_string()) {
        throw std::runtime_error("у изменённого значения нет описания, что изменено");
    }
    ChangeSubject subject;
    const auto named = json["kind"].get<std::string>();
    const auto kind = subject_kind_named(named);
    if (!kind) throw std::runtime_error("изменённое значение неизвестного вида: " + named);
    subject.kind = *kind;
    const auto text = [&](const char* key) { return json.contains(key) ? text_of(json[key]).value_or("") : ""; };
    if (subject.kind == SubjectKind::setting) {
        subject.name_space = text("namespace");
        subject.name = text("name");
    } else if (subject.kind == SubjectKind::appop || subject.kind == SubjectKind::permission) {
        subject.package = text("package");
        subject.name = text(subject.kind == SubjectKind::appop ? "op" : "permission");
        subject.user = text("user");
    } else if (subject.kind == SubjectKind::property) {
        subject.name = text("name");
    } else {
        subject.package = text("package");
        subject.name = "whitelist";
    }
    const bool named_by_package = subject.kind != SubjectKind::setting && subject.kind != SubjectKind::property;
    if (subject.name.empty() || (subject.kind == SubjectKind::setting && subject.name_space.empty()) ||
        (named_by_package && subject.package.empty())) {
        throw std::runtime_error("у изменённого значения нет имени");
    }
    return subject;
}

std::string shown(const std::optional<std::string>& value) { return value.value_or("?"); }

}  // namespace

UndoSource parse_undo_source(std::string_view report_text, std::string file) {
    const auto json = nlohmann::json::parse(report_text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw std::runtime_error("это не отчёт (не объект JSON)");
    if (!json.contains("unit") || !json["unit"].is_object() || !json["unit"].contains("serial") ||
        !json["unit"]["serial"].is_string()) {
        throw std::runtime_error("в отчёте не названо устройство");
    }
    if (!json.contains("changes") || !json["changes"].is_object() || !json["changes"].contains("values") ||
        !json["changes"]["values"].is_array()) {
        throw std::runtime_error("в отчёте нет раздела «changes» (его записала старая версия программы?)");
    }
    UndoSource source;
    source.file = std::move(file);
    source.serial = json["unit"]["serial"].get<std::string>();
    source.action = json.contains("action") ? text_of(json["action"]).value_or("") : "";
    for (const auto& entry : json["changes"]["values"]) {
        if (!entry.is_object()) throw std::runtime_error("изменённое значение записано не объектом");
        ChangedValue value;
        value.subject = subject_of(entry.value("subject", nlohmann::json()));
        value.before = entry.contains("before") ? text_of(entry["before"]) : std::nullopt;
        value.after = entry.contains("after") ? text_of(entry["after"]) : std::nullopt;
        value.wrote = entry.contains("wrote") ? text_of(entry["wrote"]) : std::nullopt;
        value.written = true;
        source.values.push_back(std::move(value));
    }
    if (json.contains("suite_before") && json.contains("suite_after") && json["suite_after"].is_object()) {
        for (const auto& [package, after] : json["suite_after"].items()) {
            const bool before_none = !json["suite_before"].is_object() || !json["suite_before"].contains(package) ||
                                     json["suite_before"][package].is_null();
            if (before_none && !after.is_null()) source.installed.push_back(package);
        }
    }
    return source;
}

std::vector<UndoStep> plan_undo(const std::vector<ChangedValue>& values,
                                const std::vector<std::optional<std::string>>& now) {
    std::vector<UndoStep> steps;
    for (std::size_t k = values.size(); k-- > 0;) {
        UndoStep step{values[k], k < now.size() ? now[k] : std::nullopt, {}};
        const auto& before = values[k].before;
        const auto& left = left_by_run(values[k]);
        if (!step.now) {
            step.move = "unreadable";
        } else if (before && *step.now == *before) {
            step.move = "as before";
        } else if (!before) {
            step.move = "unknown";
        } else if (left && *step.now == *left) {
            step.move = "restore";
        } else {
            step.move = "changed since";
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

UnitAction undo_action(UndoSource source, bool plan_only) {
    return {plan_only ? "undo-plan" : "undo", [source = std::move(source), plan_only](UnitSession& session, ActionRecord& record) {
                if (!get_device_serial(session)) {
                    print_no_unit(session);
                    return note_step(record, "unit", false);
                }
                print_line(std::string(plan_only ? "\n🔎 Что вернёт отмена" : "\n↩ Отмена изменений") + " по отчёту " +
                           source.file + " (" + source.action + " на " + source.serial + ", значений: " +
                           std::to_string(source.values.size()) + ")" + (plan_only ? " — ничего не меняет:" : ":"));
                std::vector<std::vector<std::string>> reads;
                for (const auto& value : source.values) reads.push_back(value_read_words(value.subject));
                const auto answers = run_adb_reads(session, reads);
                std::vector<std::optional<std::string>> now;
                for (std::size_t i = 0; i < answers.size(); ++i) {
                    now.push_back(answers[i] ? value_from_answer(source.values[i].subject, *answers[i])
                                             : std::nullopt);
                }
                const auto steps = plan_undo(source.values, now);
                std::vector<std::vector<std::string>> writes;
                std::vector<const UndoStep*> restoring;
                int kept = 0;
                for (const auto& step : steps) {
                    const std::string what = describe_subject(step.value.subject);
                    if (step.move == "restore") {
                        writes.push_back(restore_words(step.value.subject, *step.value.before));
                        restoring.push_back(&step);
                    } else if (step.move == "changed since") {
                        ++kept;
                        print_line("   ⚠️ " + what + ": изменено после прогона (сейчас " + shown(step.now) +
                                   ", прогон оставил " + shown(left_by_run(step.value)) +
                                   ") — не трогаю");
                    } else if (step.move == "unknown") {
                        ++kept;
                        print_line("   ⚠️ " + what + ": значение до прогона не было прочитано — не трогаю");
                    } else if (step.move == "unreadable") {
                        ++kept;
                        print_line("   ❌ " + what + ": значение сейчас не прочитано — не трогаю; проверьте "
                                   "подключение и повторите --undo");
                    }
                }
                // Done only when every value is back or was already as before (a
                // plan is done when it is shown).
                bool ok = plan_only || kept == 0;
                if (plan_only) {
                    for (const auto* step : restoring) {
                        print_line("   ↩ " + describe_subject(step->value.subject) + ": " + shown(step->now) +
                                   " → " + shown(step->value.before));
                    }
                } else {
                    const auto results = run_adb_batch(session, writes);
                    for (std::size_t i = 0; i < results.size(); ++i) {
                        const bool done = succeeded(results[i]);
                        ok = ok && done;
                        const auto& value = restoring[i]->value;
                        print_line(std::string(done ? "   ✓ " : "   ✗ ") + describe_subject(value.subject) + ": " +
                                   shown(restoring[i]->now) + " → " + shown(value.before) +
                                   (done ? "" : " (отказ устройства)"));
                    }
                }
                print_line("   Итог: вернуть " + std::to_string(restoring.size()) + ", оставлено как есть " +
                           std::to_string(kept) + ".");
                if (kept > 0) {
                    print_line("   ❌ Не всё возвращено: значения со знаком ⚠️/❌ выше остались как есть — "
                               "верните их вручную или повторите --undo, когда их можно прочитать.");
                }
                for (const auto& package : source.installed) {
                    print_line("   ℹ️ Установленное приложение не удаляется: при необходимости удалите его вручную — "
                               "adb -s " + *session.serial + " uninstall " + package);
                }
                return note_step(record, plan_only ? "undo_plan" : "undo", ok);
            },
            false};
}

}  // namespace installer
