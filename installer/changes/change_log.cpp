#include "installer/changes/change_log.h"

#include <algorithm>
#include <utility>

#include "installer/device/appop_mode.h"
#include "installer/device/settings_list.h"
#include "installer/text.h"

namespace installer {

namespace {

using Words = std::vector<std::string>;

// A component list as the secure settings hold it ("a/.A:b/.B"), with one
// component added or taken off. The notification manager writes the list back
// from the entries it keeps: the non-empty ones but "null", in their order, a
// component added at the end unless it is on the list already.
std::string with_component(const std::string& list, const std::string& component, bool add) {
    std::vector<std::string> parts;
    bool present = false;
    for (const auto part : text::split(list, ':')) {
        if (part.empty() || part == "null") continue;
        if (part == component) {
            present = true;
            if (!add) continue;
        }
        parts.emplace_back(part);
    }
    if (add && !present) parts.push_back(component);
    return parts.empty() ? std::string("null") : text::join(parts, ":");
}

const ChangeSubject WIFI_ON{SubjectKind::setting, "global", "wifi_on", "", ""};

Words with_user(Words head, const std::string& user) {
    if (!user.empty()) {
        head.push_back("--user");
        head.push_back(user);
    }
    return head;
}

}  // namespace

std::optional<ChangeSubject> subject_of_write(const Words& words) { return classify(words).subject; }

std::vector<std::string> value_read_words(const ChangeSubject& subject) {
    // One read serves every value of a namespace, of a package's app-ops for a
    // user, of a package's permissions: a batch of writes needs few reads, also
    // where each command is an adb run of its own.
    if (subject.kind == SubjectKind::setting) return {"shell", "settings", "list", subject.name_space};
    if (subject.kind == SubjectKind::appop) {
        Words words = with_user({"shell", "appops", "get"}, subject.user);
        words.push_back(subject.package);
        return words;
    }
    if (subject.kind == SubjectKind::deviceidle) return {"shell", "cmd", "deviceidle", "whitelist"};
    if (subject.kind == SubjectKind::property) return {"shell", "getprop", subject.name};
    return {"shell", "dumpsys", "package", subject.package};
}

std::optional<std::string> value_from_answer(const ChangeSubject& subject, const CommandResult& answer) {
    if (answer.exit_status != 0) return std::nullopt;
    if (subject.kind == SubjectKind::setting) {
        // SettingsService's list: "NAME=VALUE" a line; a name it does not list is unset.
        if (setting_cut_in_list(answer.stdout_text, subject.name)) return std::nullopt;
        const std::string head = subject.name + "=";
        for (const auto line : text::split_lines(answer.stdout_text)) {
            if (line.starts_with(head)) return std::string(line.substr(head.size()));
        }
        return std::string("null");
    }
    if (subject.kind == SubjectKind::appop) {
        // AppOpsService's list of the package's ops ("OP: MODE; time=...",
        // "Uid mode: OP: MODE"); an op it does not list has its default mode.
        const std::string mode = parse_appop_mode(answer.stdout_text, subject.name);
        if (mode == "unknown" || mode.starts_with("default")) return std::string("default");
        return mode;
    }
    if (subject.kind == SubjectKind::deviceidle) {
        // DeviceIdleController prints "system,P,UID", "system-excidle,P,UID" and
        // "user,P,UID" lines; the user's list is what "+P" and "-P" change.
        const std::string line = "user," + subject.package + ",";
        for (const auto raw : text::split_lines(answer.stdout_text)) {
            if (text::trim(raw).starts_with(line)) return std::string("listed");
        }
        return std::string("not listed");
    }
    if (subject.kind == SubjectKind::property) {
        // getprop prints the value and a newline; an unset property reads "".
        std::string value = answer.stdout_text;
        if (value.ends_with('\n')) value.pop_back();
        return value;
    }
    if (!text::contains(answer.stdout_text, "Package [" + subject.package + "]")) return std::nullopt;
    return std::string(permission_granted(answer.stdout_text, subject.name) ? "granted" : "revoked");
}

std::vector<std::string> value_read_alone_words(const ChangeSubject& subject) {
    return {"shell", "settings", "get", subject.name_space, subject.name};
}

std::optional<std::vector<std::string>> single_read_words(const ChangeSubject& subject) {
    if (subject.kind != SubjectKind::setting || !subject.user.empty()) return std::nullopt;
    return value_read_alone_words(subject);
}

std::optional<std::string> before_value(const ChangeSubject& subject, const std::optional<CommandResult>& listed,
                                        const std::optional<CommandResult>& alone) {
    if (listed) {
        if (auto value = value_from_answer(subject, *listed)) return value;
    }
    if (!alone || !single_read_words(subject)) return std::nullopt;
    return value_from_alone_answer(*alone);
}

std::optional<std::string> value_from_alone_answer(const CommandResult& answer) {
    if (answer.exit_status != 0) return std::nullopt;
    // SettingsService's get: the value and a newline ("null" when it is unset).
    std::string value = answer.stdout_text;
    if (value.ends_with('\n')) value.pop_back();
    return value;
}

std::string unrecoverable_warning(const std::vector<std::string>& names) {
    return std::to_string(names.size()) + " значений нельзя будет вернуть: " + text::join(names, ", ") +
           " (их значение до прогона не прочитано)";
}

std::optional<std::string> written_value(const ChangeSubject& subject, const Words& words,
                                         const std::optional<std::string>& now) {
    const UnitCommandForm form = classify(words);
    const Words& rest = form.operands;
    if (subject == WIFI_ON && (form.tool == "svc" || form.service == "wifi") && !rest.empty()) {
        // "svc wifi enable|disable", "cmd wifi set-wifi-enabled enabled|disabled".
        return std::string(rest[0].starts_with("enable") ? "1" : "0");
    }
    if (subject.kind == SubjectKind::setting) {
        if (form.tool == "cmd") {
            // "cmd notification allow_listener COMPONENT [USER]" (or "--user N
            // COMPONENT") puts it on the secure list.
            if (!now || rest.empty()) return std::nullopt;
            return with_component(*now, rest[0], form.verb == "allow_listener");
        }
        if (form.verb == "delete") return std::string("null");
        if (rest.size() < 3) return std::nullopt;
        return rest[2];
    }
    if (subject.kind == SubjectKind::appop || subject.kind == SubjectKind::property) return words.back();
    if (subject.kind == SubjectKind::deviceidle) {
        const bool adds = form.service == "power" || words.back().front() == '+';  // "whitelist-add P" or "+P"
        return std::string(adds ? "listed" : "not listed");
    }
    return std::string(form.verb == "grant" ? "granted" : "revoked");
}

std::string_view json_name(WriteOutcome outcome) {
    switch (outcome) {
    case WriteOutcome::done: return "done";
    case WriteOutcome::refused: return "refused";
    case WriteOutcome::failed: return "failed";
    case WriteOutcome::unknown: return "unknown";
    }
    return {};
}

WriteOutcome write_outcome(const RecordedWrite& write) {
    if (!write.answered) return WriteOutcome::unknown;
    if (write.ok) return WriteOutcome::done;
    return write.expected || write.lacking ? WriteOutcome::refused : WriteOutcome::failed;
}

std::string refusal_reason(const CommandResult& answer) {
    std::string first;
    const std::string said = answer.stderr_text + "\n" + answer.stdout_text;  // the lines below view it
    for (const auto line : text::split_lines(said)) {
        const auto trimmed = text::trim(line);
        if (trimmed.empty() || trimmed.starts_with("at ") || trimmed.starts_with("Exception occurred while executing")) {
            continue;
        }
        // The exception's own line, without its class name.
        if (trimmed.starts_with("java.") || trimmed.starts_with("android.")) {
            const std::size_t colon = trimmed.find(": ");
            return std::string(colon == std::string_view::npos ? trimmed : trimmed.substr(colon + 2));
        }
        if (first.empty()) first = std::string(trimmed);
    }
    return first.empty() ? "код " + std::to_string(answer.exit_status) : first;
}

std::optional<RefusalReason> refusal_kind_of(const CommandResult& answer) {
    const std::string said = text::ascii_lower(answer.stderr_text + "\n" + answer.stdout_text);
    static const std::pair<const char*, RefusalReason> MARKS[] = {
        {"not a changeable permission type", RefusalReason::not_changeable},
        {"cannot be granted", RefusalReason::not_changeable},
        {"unknown permission", RefusalReason::permission_undefined},
        {"has not requested permission", RefusalReason::not_requested},
        {"unknown operation string", RefusalReason::op_unknown},
        {"unknown option: --user", RefusalReason::user_form_unknown},
        {"invalid listener", RefusalReason::listener_not_component},
        {"unknown command", RefusalReason::command_unknown},
        {"can't find service", RefusalReason::no_service},
    };
    for (const auto& [mark, reason] : MARKS) {
        if (text::contains(said, mark)) return reason;
    }
    return std::nullopt;
}

bool is_expected_refusal(const CommandResult& answer) {
    const auto kind = refusal_kind_of(answer);
    return kind && is_expected(*kind);
}

WriteTally tally_writes(const std::vector<RecordedWrite>& writes) {
    WriteTally tally;
    for (const auto& write : writes) {
        switch (write_outcome(write)) {
        case WriteOutcome::done: ++tally.done; break;
        case WriteOutcome::refused: ++(write.lacking ? tally.lacking : tally.refused); break;
        case WriteOutcome::failed: ++tally.failed; break;
        case WriteOutcome::unknown: ++tally.unanswered; break;
        }
    }
    return tally;
}

std::string write_name(const ChangeSubject& subject) {
    const std::string user = subject.user.empty() ? "" : " (--user " + subject.user + ")";
    if (subject.kind == SubjectKind::setting) return "settings " + subject.name_space + " " + subject.name;
    if (subject.kind == SubjectKind::appop) return "appops " + subject.name + user;
    if (subject.kind == SubjectKind::deviceidle) return "deviceidle whitelist";
    if (subject.kind == SubjectKind::property) return "setprop " + subject.name;
    return subject.name + user;
}

std::string_view json_name(NullMeaning meaning) {
    switch (meaning) {
    case NullMeaning::unset: return "unset";
    case NullMeaning::text: return "text";
    case NullMeaning::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<NullMeaning> null_meaning_named(std::string_view name) {
    for (const auto meaning : {NullMeaning::unset, NullMeaning::text, NullMeaning::unknown}) {
        if (json_name(meaning) == name) return meaning;
    }
    return std::nullopt;
}

std::optional<NullMeaning> null_meaning_read(const ChangeSubject& subject, const std::optional<std::string>& value) {
    if (subject.kind != SubjectKind::setting || value != "null") return std::nullopt;
    return NullMeaning::unknown;
}

std::vector<std::string> restore_words(const ChangeSubject& subject, const std::string& value,
                                       std::optional<NullMeaning> null_meaning) {
    if (subject == WIFI_ON && (value == "0" || value == "1")) {
        return {"shell", "svc", "wifi", value == "1" ? "enable" : "disable"};
    }
    if (subject.kind == SubjectKind::setting) {
        if (value == "null" && null_meaning != NullMeaning::text) {
            return {"shell", "settings", "delete", subject.name_space, subject.name};
        }
        return {"shell", "settings", "put", subject.name_space, subject.name, value};
    }
    if (subject.kind == SubjectKind::appop) {
        Words words = with_user({"shell", "appops", "set"}, subject.user);
        words.insert(words.end(), {subject.package, subject.name, value});
        return words;
    }
    if (subject.kind == SubjectKind::deviceidle) {
        return {"shell", "cmd", "deviceidle", "whitelist", (value == "listed" ? "+" : "-") + subject.package};
    }
    // Android cannot remove a property: one unset before is put back as "",
    // which is how an unset property reads.
    if (subject.kind == SubjectKind::property) return {"shell", "setprop", subject.name, value};
    Words words = with_user({"shell", "pm", value == "granted" ? "grant" : "revoke"}, subject.user);
    words.insert(words.end(), {subject.package, subject.name});
    return words;
}

namespace {

// A list answer ("NAME=VALUE", "OP: MODE", "user,PKG,UID" a line) with the
// lines of the changed entries replaced: `line_of` gives an entry's line
// (empty: the entry is not listed), `owns` whether a line is that entry's.
template <typename Owns, typename LineOf>
std::string with_lines(std::string_view listed, const std::vector<std::string>& entries, const Owns& owns,
                       const LineOf& line_of) {
    std::string out;
    for (const auto line : text::split_lines(listed)) {
        const bool replaced = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
            return owns(line, entry);
        });
        if (!replaced && !line.empty()) out.append(line).append("\n");
    }
    for (const auto& entry : entries) {
        const std::string line = line_of(entry);
        if (!line.empty()) out.append(line).append("\n");
    }
    return out;
}

}  // namespace

CommandResult with_values(const Words& read, CommandResult answer, const std::map<ChangeSubject, std::string>& values) {
    const UnitCommandForm form = classify(read);
    if (answer.exit_status != 0 || !form.shell || values.empty()) return answer;
    const Words& rest = form.operands;
    if (form.tool == "settings") {
        const std::string name_space = rest.empty() ? std::string() : rest[0];
        std::map<std::string, std::string> changed;
        for (const auto& [subject, value] : values) {
            if (subject.kind == SubjectKind::setting && subject.name_space == name_space) changed[subject.name] = value;
        }
        if (form.verb == "get" && form.args.size() == 2) {
            if (const auto found = changed.find(rest[1]); found != changed.end()) {
                return {0, found->second + "\n", ""};
            }
            return answer;
        }
        if (form.verb != "list" || changed.empty()) return answer;
        std::vector<std::string> names;
        names.reserve(changed.size());
        for (const auto& [name, value] : changed) names.push_back(name);
        answer.stdout_text = with_lines(
            answer.stdout_text, names,
            [](std::string_view line, const std::string& name) {
                return line.starts_with(name) && line.size() > name.size() && line[name.size()] == '=';
            },
            [&](const std::string& name) {
                const std::string& value = changed.at(name);
                return value == "null" ? std::string() : name + "=" + value;
            });
        return answer;
    }
    if (form.tool == "appops" && form.verb == "get") {
        // A package's list: "OP: MODE" a line, "No operations." when none is set.
        const std::string& user = form.user;
        if (rest.size() != 1) return answer;
        std::map<std::string, std::string> changed;
        for (const auto& [subject, value] : values) {
            if (subject.kind == SubjectKind::appop && subject.package == rest[0] && subject.user == user) {
                changed[subject.name] = value;
            }
        }
        if (changed.empty()) return answer;
        std::vector<std::string> ops;
        ops.reserve(changed.size());
        for (const auto& [op, mode] : changed) ops.push_back(op);
        std::string listed = with_lines(
            answer.stdout_text, ops,
            [](std::string_view line, const std::string& op) {
                return line == "No operations." || line.starts_with(op + ":") || line.starts_with("Uid mode: " + op + ":");
            },
            [&](const std::string& op) {
                const std::string& mode = changed.at(op);
                return mode == "default" ? std::string() : op + ": " + mode;
            });
        answer.stdout_text = listed.empty() ? "No operations.\n" : listed;
        return answer;
    }
    if (form.tool == "getprop" && form.args.size() == 1) {
        const auto found = values.find({SubjectKind::property, "", form.args[0], "", ""});
        if (found != values.end()) return {0, found->second + "\n", ""};
        return answer;
    }
    if (form.service == "deviceidle" && form.verb == "whitelist" && form.args.empty()) {
        std::vector<std::string> packages;
        for (const auto& [subject, value] : values) {
            if (subject.kind == SubjectKind::deviceidle) packages.push_back(subject.package);
        }
        if (packages.empty()) return answer;
        answer.stdout_text = with_lines(
            answer.stdout_text, packages,
            [](std::string_view line, const std::string& package) {
                return text::trim(line).starts_with("user," + package + ",");
            },
            [&](const std::string& package) {
                // The uid is not known here; the readers look at the package.
                const auto found = values.find({SubjectKind::deviceidle, "", "whitelist", package, ""});
                return found != values.end() && found->second == "listed" ? "user," + package + ",0" : std::string();
            });
        return answer;
    }
    return answer;
}

std::string describe_subject(const ChangeSubject& subject) {
    const std::string user = subject.user.empty() ? "" : " (пользователь " + subject.user + ")";
    if (subject.kind == SubjectKind::setting) return subject.name_space + " " + subject.name;
    if (subject.kind == SubjectKind::appop) return "appops " + subject.package + " " + subject.name + user;
    if (subject.kind == SubjectKind::deviceidle) return "deviceidle whitelist " + subject.package;
    if (subject.kind == SubjectKind::property) return "property " + subject.name;
    return subject.package + " " + subject.name + user;
}

std::vector<ChangedValue> changed_values(const std::vector<RecordedWrite>& writes) {
    std::vector<ChangedValue> values;
    for (const auto& write : writes) {
        auto seen = std::find_if(values.begin(), values.end(),
                                 [&](const ChangedValue& value) { return value.subject == write.subject; });
        if (seen == values.end()) {
            values.push_back({write.subject, write.before, std::nullopt, false, write.before, write.before_null});
            seen = values.end() - 1;
        }
        // A refused write changed nothing; one without an answer may have.
        if (write.ok || !write.answered) {
            seen->written = true;
            seen->wrote = written_value(write.subject, write.words, seen->wrote);
        }
    }
    return values;
}

bool permission_granted(std::string_view dump_stdout, std::string_view permission) {
    const std::string head = std::string(permission) + ": granted=";
    for (const auto raw : text::split_lines(dump_stdout)) {
        const auto line = text::trim(raw);
        if (line.starts_with(head)) return line.substr(head.size()).starts_with("true");
    }
    return false;
}

}  // namespace installer
