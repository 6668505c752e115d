#include "installer/changes/change_log.h"

#include <algorithm>

#include "installer/device/appop_mode.h"
#include "installer/text.h"

namespace installer {

namespace {

using Words = std::vector<std::string>;

// The words after `at`, with a leading "--user N" taken out into `user`.
Words operands(const Words& words, std::size_t at, std::string& user) {
    Words rest(words.begin() + static_cast<std::ptrdiff_t>(std::min(at, words.size())), words.end());
    if (rest.size() >= 2 && rest[0] == "--user") {
        user = rest[1];
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    return rest;
}

// A component list as the secure settings hold it ("a/.A:b/.B"), with one
// component added or taken off.
std::string with_component(const std::string& list, const std::string& component, bool add) {
    std::vector<std::string> parts;
    bool present = false;
    if (list != "null") {
        for (const auto part : text::split(list, ':')) {
            if (part == component) present = true;
            if (!part.empty() && part != component) parts.emplace_back(part);
        }
    }
    // The notification manager adds a component at the end of its list, and
    // keeps the list as it is when the component is on it already.
    if (add && present && list != "null") return list;
    if (add) parts.push_back(component);
    return parts.empty() ? std::string("null") : text::join(parts, ":");
}

// Wi-Fi's switch: "svc wifi enable|disable" and "cmd wifi set-wifi-enabled enabled|disabled".
std::optional<bool> wifi_switch(const Words& words) {
    if (words.size() == 4 && words[1] == "svc" && words[2] == "wifi" && (words[3] == "enable" || words[3] == "disable")) {
        return words[3] == "enable";
    }
    if (words.size() == 5 && words[1] == "cmd" && words[2] == "wifi" && words[3] == "set-wifi-enabled" &&
        (words[4] == "enabled" || words[4] == "disabled")) {
        return words[4] == "enabled";
    }
    return std::nullopt;
}

const ChangeSubject WIFI_ON{"setting", "global", "wifi_on", "", ""};

Words with_user(Words head, const std::string& user) {
    if (!user.empty()) {
        head.push_back("--user");
        head.push_back(user);
    }
    return head;
}

}  // namespace

std::string_view word_at(const Words& words, std::size_t i) { return i < words.size() ? words[i] : std::string_view(); }

std::size_t after_user(const Words& words, std::size_t at) { return word_at(words, at) == "--user" ? at + 2 : at; }

std::optional<ChangeSubject> subject_of_write(const Words& words) {
    if (words.size() < 3 || words[0] != "shell") return std::nullopt;
    if (wifi_switch(words)) return WIFI_ON;
    ChangeSubject subject;
    if (words[1] == "settings") {
        const Words rest = operands(words, 2, subject.user);
        const bool put = rest.size() >= 4 && rest[0] == "put";
        const bool deleted = rest.size() >= 3 && rest[0] == "delete";
        if (!put && !deleted) return std::nullopt;
        subject.kind = "setting";
        subject.name_space = rest[1];
        subject.name = rest[2];
        return subject;
    }
    const bool appops = words[1] == "appops" || (words[1] == "cmd" && words[2] == "appops");
    if (appops) {
        const std::size_t verb = words[1] == "appops" ? 2 : 3;
        if (words.size() <= verb || words[verb] != "set") return std::nullopt;
        const Words rest = operands(words, verb + 1, subject.user);
        if (rest.size() != 3) return std::nullopt;
        subject.kind = "appop";
        subject.package = rest[0];
        subject.name = rest[1];
        return subject;
    }
    if (words[1] == "pm" && (words[2] == "grant" || words[2] == "revoke")) {
        const Words rest = operands(words, 3, subject.user);
        if (rest.size() != 2) return std::nullopt;
        subject.kind = "permission";
        subject.package = rest[0];
        subject.name = rest[1];
        return subject;
    }
    // The device-idle whitelist of apps the user allowed ("+P" adds, "-P" takes off).
    if (words.size() == 5 && words[1] == "cmd" && words[2] == "deviceidle" && words[3] == "whitelist" &&
        words[4].size() > 1 && (words[4][0] == '+' || words[4][0] == '-')) {
        subject.kind = "deviceidle";
        subject.package = words[4].substr(1);
        subject.name = "whitelist";
        return subject;
    }
    // The notification manager keeps its allowed listeners in this setting.
    if (words.size() >= 4 && words[1] == "cmd" && words[2] == "notification" &&
        (words[3] == "allow_listener" || words[3] == "disallow_listener")) {
        subject.kind = "setting";
        subject.name_space = "secure";
        subject.name = "enabled_notification_listeners";
        return subject;
    }
    return std::nullopt;
}

std::vector<std::string> value_read_words(const ChangeSubject& subject) {
    // One read serves every value of a namespace, of a package's app-ops for a
    // user, of a package's permissions: a batch of writes needs few reads, also
    // where each command is an adb run of its own.
    if (subject.kind == "setting") return {"shell", "settings", "list", subject.name_space};
    if (subject.kind == "appop") {
        Words words = with_user({"shell", "appops", "get"}, subject.user);
        words.push_back(subject.package);
        return words;
    }
    if (subject.kind == "deviceidle") return {"shell", "cmd", "deviceidle", "whitelist"};
    return {"shell", "dumpsys", "package", subject.package};
}

std::optional<std::string> value_from_answer(const ChangeSubject& subject, const CommandResult& answer) {
    if (answer.exit_status != 0) return std::nullopt;
    if (subject.kind == "setting") {
        // SettingsService's list: "NAME=VALUE" a line; a name it does not list is unset.
        const std::string head = subject.name + "=";
        for (const auto line : text::split_lines(answer.stdout_text)) {
            if (line.starts_with(head)) return std::string(line.substr(head.size()));
        }
        return std::string("null");
    }
    if (subject.kind == "appop") {
        // AppOpsService's list of the package's ops ("OP: MODE; time=...",
        // "Uid mode: OP: MODE"); an op it does not list has its default mode.
        const std::string mode = parse_appop_mode(answer.stdout_text, subject.name);
        if (mode == "unknown" || mode.starts_with("default")) return std::string("default");
        return mode;
    }
    if (subject.kind == "deviceidle") {
        // DeviceIdleController prints "system,P,UID", "system-excidle,P,UID" and
        // "user,P,UID" lines; the user's list is what "+P" and "-P" change.
        const std::string line = "user," + subject.package + ",";
        for (const auto raw : text::split_lines(answer.stdout_text)) {
            if (text::trim(raw).starts_with(line)) return std::string("listed");
        }
        return std::string("not listed");
    }
    if (!text::contains(answer.stdout_text, "Package [" + subject.package + "]")) return std::nullopt;
    return std::string(permission_granted(answer.stdout_text, subject.name) ? "granted" : "revoked");
}

std::optional<std::string> written_value(const ChangeSubject& subject, const Words& words,
                                         const std::optional<std::string>& now) {
    if (const auto on = wifi_switch(words)) return std::string(*on ? "1" : "0");
    if (subject.kind == "setting") {
        if (word_at(words, 1) == "cmd") {
            // "cmd notification allow_listener COMPONENT [USER]" (or "--user N
            // COMPONENT") puts it on the secure list.
            const std::size_t at = after_user(words, 4);
            if (!now || words.size() <= at) return std::nullopt;
            return with_component(*now, words[at], words[3] == "allow_listener");
        }
        const std::size_t verb = after_user(words, 2);
        if (word_at(words, verb) == "delete") return std::string("null");
        if (words.size() < verb + 4) return std::nullopt;
        return words[verb + 3];
    }
    if (subject.kind == "appop") return words.back();
    if (subject.kind == "deviceidle") return std::string(words.back().front() == '+' ? "listed" : "not listed");
    return std::string(word_at(words, 2) == "grant" ? "granted" : "revoked");
}

std::string write_outcome(const RecordedWrite& write) {
    if (!write.answered) return "unknown";
    if (write.ok) return "done";
    return write.expected ? "refused" : "failed";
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

bool is_expected_refusal(const CommandResult& answer) {
    const std::string said = text::ascii_lower(answer.stderr_text + "\n" + answer.stdout_text);
    for (const char* mark : {"not a changeable permission type", "cannot be granted", "unknown permission",
                             "has not requested permission", "unknown operation string", "unknown option: --user",
                             "invalid listener"}) {
        if (text::contains(said, mark)) return true;
    }
    return false;
}

WriteTally tally_writes(const std::vector<RecordedWrite>& writes) {
    WriteTally tally;
    for (const auto& write : writes) {
        const std::string outcome = write_outcome(write);
        if (outcome == "done") ++tally.done;
        if (outcome == "refused") ++tally.refused;
        if (outcome == "failed") ++tally.failed;
        if (outcome == "unknown") ++tally.unanswered;
    }
    return tally;
}

std::string write_name(const ChangeSubject& subject) {
    const std::string user = subject.user.empty() ? "" : " (--user " + subject.user + ")";
    if (subject.kind == "setting") return "settings " + subject.name_space + " " + subject.name;
    if (subject.kind == "appop") return "appops " + subject.name + user;
    if (subject.kind == "deviceidle") return "deviceidle whitelist";
    return subject.name + user;
}

std::vector<std::string> restore_words(const ChangeSubject& subject, const std::string& value) {
    if (subject == WIFI_ON && (value == "0" || value == "1")) {
        return {"shell", "svc", "wifi", value == "1" ? "enable" : "disable"};
    }
    if (subject.kind == "setting") {
        if (value == "null") return {"shell", "settings", "delete", subject.name_space, subject.name};
        return {"shell", "settings", "put", subject.name_space, subject.name, value};
    }
    if (subject.kind == "appop") {
        Words words = with_user({"shell", "appops", "set"}, subject.user);
        words.insert(words.end(), {subject.package, subject.name, value});
        return words;
    }
    if (subject.kind == "deviceidle") {
        return {"shell", "cmd", "deviceidle", "whitelist", (value == "listed" ? "+" : "-") + subject.package};
    }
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
    if (answer.exit_status != 0 || word_at(read, 0) != "shell" || values.empty()) return answer;
    const std::string_view tool = word_at(read, 1);
    if (tool == "settings") {
        const std::size_t verb = after_user(read, 2);
        const std::string name_space(word_at(read, verb + 1));
        std::map<std::string, std::string> changed;
        for (const auto& [subject, value] : values) {
            if (subject.kind == "setting" && subject.name_space == name_space) changed[subject.name] = value;
        }
        if (word_at(read, verb) == "get" && read.size() == verb + 3) {
            if (const auto found = changed.find(read[verb + 2]); found != changed.end()) {
                return {0, found->second + "\n", ""};
            }
            return answer;
        }
        if (word_at(read, verb) != "list" || changed.empty()) return answer;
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
    if (tool == "appops" && word_at(read, 2) == "get") {
        // A package's list: "OP: MODE" a line, "No operations." when none is set.
        std::string user;
        const Words rest = operands(read, 3, user);
        if (rest.size() != 1) return answer;
        std::map<std::string, std::string> changed;
        for (const auto& [subject, value] : values) {
            if (subject.kind == "appop" && subject.package == rest[0] && subject.user == user) {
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
    if (tool == "cmd" && word_at(read, 2) == "deviceidle" && read.size() == 4) {
        std::vector<std::string> packages;
        for (const auto& [subject, value] : values) {
            if (subject.kind == "deviceidle") packages.push_back(subject.package);
        }
        if (packages.empty()) return answer;
        answer.stdout_text = with_lines(
            answer.stdout_text, packages,
            [](std::string_view line, const std::string& package) {
                return text::trim(line).starts_with("user," + package + ",");
            },
            [&](const std::string& package) {
                // The uid is not known here; the readers look at the package.
                const auto found = values.find({"deviceidle", "", "whitelist", package, ""});
                return found != values.end() && found->second == "listed" ? "user," + package + ",0" : std::string();
            });
        return answer;
    }
    return answer;
}

std::string describe_subject(const ChangeSubject& subject) {
    const std::string user = subject.user.empty() ? "" : " (пользователь " + subject.user + ")";
    if (subject.kind == "setting") return subject.name_space + " " + subject.name;
    if (subject.kind == "appop") return "appops " + subject.package + " " + subject.name + user;
    if (subject.kind == "deviceidle") return "deviceidle whitelist " + subject.package;
    return subject.package + " " + subject.name + user;
}

std::vector<ChangedValue> changed_values(const std::vector<RecordedWrite>& writes) {
    std::vector<ChangedValue> values;
    for (const auto& write : writes) {
        auto seen = std::find_if(values.begin(), values.end(),
                                 [&](const ChangedValue& value) { return value.subject == write.subject; });
        if (seen == values.end()) {
            values.push_back({write.subject, write.before, std::nullopt, false, write.before});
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
