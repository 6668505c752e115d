/*
 * Turns the course of a run into JSON lines and reads such lines back into what an undo needs.
 * Each writer returns one finished line whose "record" key names its kind; the readers drop what
 * does not parse, require the first line left to be the "run" one, and then go by that key. A
 * write's number ties its lines together, so record_write_line and record_outcome_line must get
 * the same index for it, and that index must be its position in the vector given to
 * record_after_line. Files are neither opened nor written here.
 */
#include "installer/changes/run_record.h"

#include <map>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "installer/text.h"

namespace installer {

namespace {

using Json = nlohmann::ordered_json;

// Indent -1 puts the whole object on one line, and JSON escapes line breaks inside strings, so a
// value of several lines still takes one line of the record.
std::string line_of(const Json& json) {
    // Text the unit returned may hold broken UTF-8; it is replaced, not fatal.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// None is written as JSON null, which text_of reads back as none; an empty string stays "" and so
// remains distinct from a value that was not read.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// The key is tested first because operator[] on a const object must not be given a missing key. A
// value of another type counts as missing.
std::optional<std::string> text_of(const nlohmann::json& json, const char* key) {
    if (!json.contains(key) || !json[key].is_string()) return std::nullopt;
    return json[key].get<std::string>();
}

// A negative, fractional or quoted number gives none, so it cannot turn into a huge index.
std::optional<std::size_t> index_of(const nlohmann::json& json, const char* key) {
    if (!json.contains(key) || !json[key].is_number_unsigned()) return std::nullopt;
    return json[key].get<std::size_t>();
}

// The record's lines that parse (a torn one does not), in order.
std::vector<nlohmann::json> record_lines(std::string_view text) {
    std::vector<nlohmann::json> lines;
    for (const auto line : text::split_lines(text)) {
        if (text::trim(line).empty()) continue;
        // With exceptions turned off a broken line comes back as a discarded value. A line torn at
        // {"record":"wri is dropped here and the lines before it still count.
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_discarded() && json.is_object() && json.contains("record")) lines.push_back(std::move(json));
    }
    return lines;
}

std::optional<RunRecordHead> head_of(const nlohmann::json& line) {
    if (line.value("record", "") != "run") return std::nullopt;
    RunRecordHead head;
    // A missing field becomes an empty string rather than an error, so a head without the identity
    // fields can still be read; parse_run_record decides what their absence means.
    head.action = text_of(line, "action").value_or("");
    head.serial = text_of(line, "serial").value_or("");
    head.model = text_of(line, "model").value_or("");
    head.android_release = text_of(line, "android_release").value_or("");
    head.sdk = text_of(line, "sdk").value_or("");
    head.started_at = text_of(line, "started_at").value_or("");
    head.program_version = text_of(line, "program_version").value_or("");
    if (line.contains("pid") && line["pid"].is_number_integer()) head.pid = line["pid"].get<std::int64_t>();
    head.serialno = text_of(line, "serialno").value_or("");
    head.product_model = text_of(line, "product_model").value_or("");
    head.fingerprint = text_of(line, "fingerprint").value_or("");
    return head;
}

}  // namespace

std::string record_head_line(const RunRecordHead& head) {
    return line_of({{"record", "run"},
                    {"action", head.action},
                    {"serial", head.serial},
                    {"model", head.model},
                    {"android_release", head.android_release},
                    {"sdk", head.sdk},
                    {"started_at", head.started_at},
                    {"program_version", head.program_version},
                    {"pid", head.pid},
                    {"serialno", head.serialno},
                    {"product_model", head.product_model},
                    {"fingerprint", head.fingerprint}});
}

std::string record_write_line(std::size_t index, const RecordedWrite& write) {
    Json line = {{"record", "write"},
                 {"index", index},
                 {"command", write.words},
                 {"subject", describe_subject(write.subject)},
                 {"before", optional_text(write.before)}};
    // The key is written only when the write carries a mark; parse_run_record passes an empty name
    // for a line without it.
    if (write.before_null) line["before_null"] = json_name(*write.before_null);
    return line_of(line);
}

// Of these, parse_run_record takes back "answered" and "ok"; the worded outcome is not read there.
std::string record_outcome_line(std::size_t index, const RecordedWrite& write) {
    return line_of({{"record", "outcome"},
                    {"index", index},
                    {"answered", write.answered},
                    {"ok", write.ok},
                    {"outcome", write_outcome(write)}});
}

std::string record_after_line(const std::vector<RecordedWrite>& writes, const std::vector<ChangedValue>& values) {
    // An explicit array keeps "values" a list, [] rather than null, when there is nothing to tell.
    Json list = Json::array();
    for (const auto& value : values) {
        for (std::size_t i = 0; i < writes.size(); ++i) {
            // The first match names the value: with writes 0 to A, 1 to B and 2 to A, the value of
            // A is recorded under 0. A value that no write matches gets no entry.
            if (writes[i].subject != value.subject) continue;
            list.push_back({{"first_write", i}, {"after", optional_text(value.after)}});
            break;
        }
    }
    return line_of({{"record", "after"}, {"values", list}});
}

std::string record_end_line(std::string_view result, const std::optional<std::string>& ending) {
    return line_of({{"record", "end"}, {"result", result}, {"ending", optional_text(ending)}});
}

std::string record_undone_line(std::string_view by) { return line_of({{"record", "undone"}, {"by", by}}); }

std::optional<RunRecordSummary> summarize_run_record(std::string_view text) {
    const auto lines = record_lines(text);
    if (lines.empty()) return std::nullopt;
    const auto head = head_of(lines.front());
    if (!head) return std::nullopt;
    RunRecordSummary summary{*head, false, false, 0};
    for (const auto& line : lines) {
        const std::string kind = line.value("record", "");
        // Counts the lines written before sending, so a write whose answer did not come is
        // included.
        if (kind == "write") ++summary.writes;
        if (kind == "end") summary.finished = true;
        if (kind == "undone") summary.undone = true;
    }
    return summary;
}

UndoSource parse_run_record(std::string_view text, std::string file) {
    const auto lines = record_lines(text);
    const auto head = lines.empty() ? std::nullopt : head_of(lines.front());
    if (!head) throw std::runtime_error("это не запись прогона (нет первой строки о прогоне)");
    // An undo compares this serial with that of the chosen unit, so a record without one is
    // refused.
    if (head->serial.empty()) throw std::runtime_error("в записи прогона не названо ГУ");
    // The writes by their index; a write whose outcome line is missing was
    // sent and may have gone through.
    std::map<std::size_t, RecordedWrite> writes;
    // Keyed by the number of the first write to a value, as record_after_line names it. A null
    // there is kept as none: the line was written, but the value was not read.
    std::map<std::size_t, std::optional<std::string>> afters;
    for (const auto& line : lines) {
        const std::string kind = line.value("record", "");
        if (kind == "write") {
            const auto index = index_of(line, "index");
            if (!index || !line.contains("command") || !line["command"].is_array()) continue;
            std::vector<std::string> words;
            for (const auto& word : line["command"]) {
                if (word.is_string()) words.push_back(word.get<std::string>());
            }
            const auto subject = subject_of_write(words);
            if (!subject) throw std::runtime_error("в записи прогона команда, которая ничего не меняет: " +
                                                   text::join(words, " "));
            // A second line with the same index replaces the first.
            writes[*index] = RecordedWrite{words, *subject, text_of(line, "before"), false, false};
            // No mark: a "null" before is not set.
            writes[*index].before_null = null_meaning_named(text_of(line, "before_null").value_or(""));
        } else if (kind == "outcome") {
            const auto index = index_of(line, "index");
            const auto write = index ? writes.find(*index) : writes.end();
            // An outcome counts only after its write line; one with no index or an unknown one is
            // ignored.
            if (write == writes.end()) continue;
            write->second.answered = line.value("answered", false);
            write->second.ok = line.value("ok", false);
        } else if (kind == "after" && line.contains("values") && line["values"].is_array()) {
            for (const auto& value : line["values"]) {
                const auto first = value.is_object() ? index_of(value, "first_write") : std::nullopt;
                if (first) afters[*first] = text_of(value, "after");
            }
        }
    }
    std::vector<RecordedWrite> in_order;
    std::map<ChangeSubject, std::size_t> first_write;
    for (auto& [index, write] : writes) {
        // The map runs in rising index order and emplace keeps the entry already there, so a
        // subject written by 3 and 7 stays under 3. The subject must be copied before the next
        // line moves the write away.
        first_write.emplace(write.subject, index);
        in_order.push_back(std::move(write));
    }
    UndoSource source;
    source.file = std::move(file);
    source.serial = head->serial;
    source.action = head->action;
    // A record names the unit by the identity its start read; one without it
    // (the unit said none) by its serial where that is a USB one.
    source.identity_recorded = !head->serialno.empty() || !head->product_model.empty() || !head->fingerprint.empty();
    // A serial with ':' is a host:port of a network connection and says nothing lasting about the
    // unit. With no identity recorded, such a head leaves the unit's serial number empty instead
    // of passing the address off as one.
    source.unit = {source.identity_recorded || head->serial.find(':') != std::string::npos ? head->serialno : head->serial,
                   source.identity_recorded ? head->product_model : head->model, head->android_release, head->sdk,
                   head->fingerprint};
    for (auto& value : changed_values(in_order)) {
        if (!value.written) continue;  // every write to it was refused: nothing to put back
        if (const auto after = afters.find(first_write[value.subject]); after != afters.end()) value.after = after->second;
        source.values.push_back(std::move(value));
    }
    return source;
}

}  // namespace installer
