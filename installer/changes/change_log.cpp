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

Words with_user(Words head, const std::string& user) {
    if (!user.empty()) {
        head.push_back("--user");
        head.push_back(user);
    }
    return head;
}

}  // namespace

std::optional<ChangeSubject> subject_of_write(const Words& words) {
    if (words.size() < 3 || words[0] != "shell") return std::nullopt;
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

std::vector<std::string> restore_words(const ChangeSubject& subject, const std::string& value) {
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
        const auto seen = std::find_if(values.begin(), values.end(),
                                       [&](const ChangedValue& value) { return value.subject == write.subject; });
        if (seen == values.end()) {
            values.push_back({write.subject, write.before, std::nullopt, write.ok});
        } else {
            seen->written = seen->written || write.ok;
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
