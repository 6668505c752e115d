/*
 * Turns a report's JSON text into the UndoSource an undo works from, and compares the unit a
 * report recorded with the unit as it is now. parse_undo_source checks the report's shape first,
 * then builds the unit's identity, and gathers the subjects of the recorded writes before it walks
 * the changed values, because each value is looked up among them. A broken required part ends the
 * parse with an exception, while an optional text of the wrong type reads as absent. Nothing here
 * talks to a unit.
 */
#include "installer/changes/undo.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace installer {

namespace {

// A JSON null, number or object gives none, just as a missing key does for the callers, so a wrong
// type never reaches get and throws there.
std::optional<std::string> text_of(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

// Used for the writes and for the changed values alike, so that both sides build a subject by the
// same rules and can be compared with ==.
ChangeSubject subject_of(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("kind") || !json["kind"].is_string()) {
        throw std::runtime_error("у изменённого значения нет описания, что изменено");
    }
    ChangeSubject subject;
    const auto named = json["kind"].get<std::string>();
    const auto kind = subject_kind_named(named);
    if (!kind) throw std::runtime_error("изменённое значение неизвестного вида: " + named);
    subject.kind = *kind;
    // A missing or non-text key becomes an empty string; the check at the end refuses it where the
    // kind cannot do without it.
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
        // The name is fixed for the kinds left over, so the package alone tells such subjects
        // apart.
        subject.name = "whitelist";
    }
    // A user is not required: an appop or permission without one passes with the user empty.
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

// The SDK level as the report holds it: a number, or text.
std::string sdk_text(const nlohmann::json& holder) {
    // The number 29 and the text "29" both give "29", since levels are compared as text; anything
    // else gives an empty string, meaning unknown.
    if (!holder.contains("sdk")) return "";
    if (holder["sdk"].is_number_integer()) return std::to_string(holder["sdk"].get<long long>());
    return text_of(holder["sdk"]).value_or("");
}

// The report's unit: the identity its run read, when it holds one. A serial
// adb gave over the network ("HOST:PORT") is not the unit's own serial
// number, which a USB serial is.
UnitIdentity recorded_identity(const nlohmann::json& unit) {
    const auto text = [](const nlohmann::json& holder, const char* key) {
        return holder.contains(key) ? text_of(holder[key]).value_or("") : "";
    };
    // The two sources are not mixed: a field the identity lacks stays empty, even if the unit's
    // outer fields hold it.
    if (unit.contains("identity") && unit["identity"].is_object()) {
        const auto& identity = unit["identity"];
        return {text(identity, "serialno"), text(identity, "model"), text(identity, "android_release"),
                sdk_text(identity), text(identity, "fingerprint")};
    }
    const std::string serial = text(unit, "serial");
    return {serial.find(':') == std::string::npos ? serial : "", text(unit, "model"), text(unit, "android_release"),
            sdk_text(unit), ""};
}

}  // namespace

UndoSource parse_undo_source(std::string_view report_text, std::string file) {
    // With exceptions off, text that does not parse comes back as a discarded value, so it gets
    // the same error as JSON that is not an object.
    const auto json = nlohmann::json::parse(report_text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw std::runtime_error("это не отчёт (не объект JSON)");
    // Each contains must come before its [], because [] on a const object needs the key to exist.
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
    // The same test recorded_identity makes, so the flag always tells which source filled the
    // unit.
    source.identity_recorded = json["unit"].contains("identity") && json["unit"]["identity"].is_object();
    // Without a list of writes this stays empty and each value is marked as not written. An entry
    // without a subject is skipped, but a malformed subject refuses the whole report.
    std::vector<ChangeSubject> written;
    if (json["changes"].contains("writes") && json["changes"]["writes"].is_array()) {
        for (const auto& write : json["changes"]["writes"]) {
            if (write.is_object() && write.contains("subject")) written.push_back(subject_of(write["subject"]));
        }
    }
    for (const auto& entry : json["changes"]["values"]) {
        if (!entry.is_object()) throw std::runtime_error("изменённое значение записано не объектом");
        ChangedValue value;
        // A missing subject becomes a JSON null, which subject_of refuses.
        value.subject = subject_of(entry.value("subject", nlohmann::json()));
        value.before = entry.contains("before") ? text_of(entry["before"]) : std::nullopt;
        value.after = entry.contains("after") ? text_of(entry["after"]) : std::nullopt;
        value.wrote = entry.contains("wrote") ? text_of(entry["wrote"]) : std::nullopt;
        // No mark: a "null" before is not set (the reading of older reports).
        if (entry.contains("before_null")) {
            // A mark that is present has to be understood: an unknown one stops the parse instead
            // of falling back to the reading for no mark.
            value.before_null = null_meaning_named(text_of(entry["before_null"]).value_or(""));
            if (!value.before_null) throw std::runtime_error("«before_null» изменённого значения — ни unset, ни text, ни unknown");
        }
        value.written = std::find(written.begin(), written.end(), value.subject) != written.end();
        source.values.push_back(std::move(value));
    }
    if (json.contains("suite_before") && json.contains("suite_after") && json["suite_after"].is_object()) {
        for (const auto& [package, after] : json["suite_after"].items()) {
            // A package at null before and "1.2" after counts as installed; one going from "1.1"
            // to "1.2" does not. If suite_before is not an object, each package present after
            // counts.
            const bool before_none = !json["suite_before"].is_object() || !json["suite_before"].contains(package) ||
                                     json["suite_before"][package].is_null();
            if (before_none && !after.is_null()) source.installed.push_back(package);
        }
    }
    return source;
}

std::vector<std::string> identity_differences(const UnitIdentity& recorded, const UnitIdentity& now, bool proof_needed) {
    std::vector<std::string> differences;
    const auto compare = [&](const char* name, const std::string& was, const std::string& is, bool must_be_known) {
        const bool differ = !was.empty() && !is.empty() && was != is;
        // Fields that must be known fail here when either side is empty; two known but unequal
        // values are already caught by differ. For the others an empty recorded value passes, but
        // a recorded model "A" against an empty one now is a difference, though only when proof is
        // needed.
        const bool unproven = proof_needed && (must_be_known ? was.empty() || is.empty() : !was.empty() && was != is);
        if (differ || unproven) {
            differences.push_back(std::string(name) + ": в отчёте " + (was.empty() ? "?" : was) + ", сейчас " +
                                  (is.empty() ? "?" : is));
        }
    };
    compare("ro.serialno", recorded.serialno, now.serialno, true);
    // A run on a unit named up front recorded no model.
    compare("модель", recorded.model, now.model, false);
    compare("Android", recorded.release, now.release, true);
    compare("SDK", recorded.sdk, now.sdk, true);
    compare("сборка", recorded.fingerprint, now.fingerprint, false);
    return differences;
}

// An older report whose serial has the "HOST:PORT" form never passes, as its serial number is
// empty and so stays unproven.
bool same_unit(const UnitIdentity& recorded, const UnitIdentity& now) {
    return identity_differences(recorded, now, true).empty();
}

}  // namespace installer
