#include "installer/changes/undo.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace installer {

namespace {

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

// A plan's report: its action ("deploy-plan", "undo-plan") or its plan says so.
bool is_plan_report(const nlohmann::json& json, const std::string& action) {
    return action.ends_with("-plan") || json.contains("plan");
}

// The report's unit. A serial adb gave it over the network ("HOST:PORT") is
// not the unit's own serial number, which a USB serial is.
UnitIdentity recorded_identity(const nlohmann::json& unit) {
    const auto text = [&](const char* key) { return unit.contains(key) ? text_of(unit[key]).value_or("") : ""; };
    const std::string serial = text("serial");
    const std::string sdk = unit.contains("sdk") && unit["sdk"].is_number_integer()
                                ? std::to_string(unit["sdk"].get<long long>())
                                : text("sdk");
    return {serial.find(':') == std::string::npos ? serial : "", text("model"), text("android_release"), sdk};
}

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
    if (is_plan_report(json, source.action)) {
        throw std::runtime_error("это отчёт плана (" + source.action +
                                 "): план ничего не менял на устройстве, отменять нечего");
    }
    source.unit = recorded_identity(json["unit"]);
    std::vector<ChangeSubject> written;
    if (json["changes"].contains("writes") && json["changes"]["writes"].is_array()) {
        for (const auto& write : json["changes"]["writes"]) {
            if (write.is_object() && write.contains("subject")) written.push_back(subject_of(write["subject"]));
        }
    }
    for (const auto& entry : json["changes"]["values"]) {
        if (!entry.is_object()) throw std::runtime_error("изменённое значение записано не объектом");
        ChangedValue value;
        value.subject = subject_of(entry.value("subject", nlohmann::json()));
        value.before = entry.contains("before") ? text_of(entry["before"]) : std::nullopt;
        value.after = entry.contains("after") ? text_of(entry["after"]) : std::nullopt;
        value.wrote = entry.contains("wrote") ? text_of(entry["wrote"]) : std::nullopt;
        value.written = std::find(written.begin(), written.end(), value.subject) != written.end();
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

bool same_unit(const UnitIdentity& recorded, const UnitIdentity& now) {
    const auto same = [](const std::string& a, const std::string& b) { return !a.empty() && a == b; };
    // A run on a unit named up front records no model.
    return same(recorded.serialno, now.serialno) && (recorded.model.empty() || recorded.model == now.model) &&
           same(recorded.release, now.release) && same(recorded.sdk, now.sdk);
}

}  // namespace installer
