#include "installer/changes/plan_mode.h"

#include <algorithm>
#include <string_view>

#include "installer/device/adb.h"
#include "installer/device/unit_session.h"
#include "installer/text.h"

namespace installer {

namespace {

using Words = std::vector<std::string>;

std::string_view word_at(const Words& words, std::size_t i) { return i < words.size() ? words[i] : std::string_view(); }

// The index after a "--user N" at `at`, else `at`.
std::size_t after_user(const Words& words, std::size_t at) {
    return word_at(words, at) == "--user" ? at + 2 : at;
}

// A component list as the secure settings hold it ("a/.A:b/.B"), with one
// component added or taken off.
std::string with_component(const std::string& list, const std::string& component, bool add) {
    std::vector<std::string> parts;
    if (list != "null") {
        for (const auto part : text::split(list, ':')) {
            if (!part.empty() && part != component) parts.emplace_back(part);
        }
    }
    if (add) parts.push_back(component);
    return parts.empty() ? std::string("null") : text::join(parts, ":");
}

// The settings namespace and key a "settings get" names; empty when it is not one.
std::pair<std::string, std::string> setting_read(const Words& words) {
    if (word_at(words, 1) != "settings") return {};
    const std::size_t verb = after_user(words, 2);
    if (word_at(words, verb) != "get" || words.size() != verb + 3) return {};
    return {words[verb + 1], words[verb + 2]};
}

}  // namespace

bool is_unit_read(const Words& words) {
    const std::string_view first = word_at(words, 0);
    if (first == "devices" || first == "version" || first == "get-state" || first == "get-serialno") return true;
    if (first != "shell" || words.size() < 2) return false;
    const std::string_view tool = words[1];
    const std::string_view verb = word_at(words, 2);
    if (tool == "getprop" || tool == "dumpsys" || tool == "id" || tool == "echo") return true;
    if (tool == "command") return verb == "-v";
    if (tool == "pm") return verb == "list" || verb == "path";
    if (tool == "settings") {
        const std::string_view after = word_at(words, after_user(words, 2));
        return after == "get" || after == "list";
    }
    if (tool == "appops") return verb == "get";
    if (tool != "cmd") return false;
    if (verb == "-l") return true;
    if (verb == "appops") return word_at(words, 3) == "get";
    if (verb == "package") {
        const std::string_view what = word_at(words, 3);
        return what == "resolve-content-provider" || what == "query-content-providers" || what == "list";
    }
    // "cmd deviceidle whitelist" alone lists; with "+P" or "-P" it changes the list.
    return verb == "deviceidle" && word_at(words, 3) == "whitelist" && words.size() == 4;
}

std::optional<std::string> written_value(const ChangeSubject& subject, const Words& words,
                                         const std::optional<std::string>& now) {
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

bool changes_unit(const PlannedCommand& command) {
    return !command.subject || !command.now || !command.target || *command.now != *command.target;
}

CommandResult as_planned(const ActionPlan& plan, const Words& words, CommandResult answer) {
    if (word_at(words, 0) != "shell") return answer;
    if (const auto [name_space, key] = setting_read(words); !key.empty()) {
        for (const auto& [subject, value] : plan.values) {
            if (subject.kind == "setting" && subject.name_space == name_space && subject.name == key) {
                return {0, value + "\n", ""};
            }
        }
        return answer;
    }
    if (word_at(words, 1) == "settings" && word_at(words, after_user(words, 2)) == "list" && answer.exit_status == 0) {
        const std::string name_space(word_at(words, after_user(words, 2) + 1));
        std::map<std::string, std::string> changed;
        for (const auto& [subject, value] : plan.values) {
            if (subject.kind == "setting" && subject.name_space == name_space) changed[subject.name] = value;
        }
        if (changed.empty()) return answer;
        std::string listed;
        for (const auto line : text::split_lines(answer.stdout_text)) {
            const auto equals = line.find('=');
            const std::string name(line.substr(0, equals));
            if (equals != std::string_view::npos && changed.contains(name)) continue;
            listed.append(line).append("\n");
        }
        for (const auto& [name, value] : changed) {
            if (value != "null") listed.append(name).append("=").append(value).append("\n");
        }
        answer.stdout_text = listed;
        return answer;
    }
    if (plan.installing.empty() || word_at(words, 1) != "pm") return answer;
    if (word_at(words, 2) == "path" && words.size() == 4 && plan.installing.contains(words[3])) {
        return {0, "package:/data/app/" + words[3] + "/base.apk\n", ""};
    }
    const bool system_only = std::find(words.begin(), words.end(), "-s") != words.end();
    if (word_at(words, 2) == "list" && word_at(words, 3) == "packages" && !system_only && answer.exit_status == 0) {
        const auto listed = parse_user_packages(answer.stdout_text);
        for (const auto& package : plan.installing) {
            if (std::find(listed.begin(), listed.end(), package) == listed.end()) {
                answer.stdout_text += "package:" + package + "\n";
            }
        }
    }
    return answer;
}

std::string touched_install(const ActionPlan& plan, const Words& words) {
    for (const auto& package : plan.installing) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word == package || word == "+" + package || word == "-" + package ||
                text::contains(word, package + "/")) {
                return package;
            }
        }
    }
    return {};
}

CommandResults Planner::run(UnitSession& session, const std::vector<UnitCommand>& commands) {
    CommandResults results;
    results.reserve(commands.size());
    for (const auto& words : commands) {
        if (!is_unit_read(words)) {
            results.emplace_back(hold_back(session, words));
            continue;
        }
        const GateOpen open(session);
        auto answer = run_adb_command(session, words);
        if (answer) answer = as_planned(plan, words, std::move(*answer));
        results.push_back(std::move(answer));
    }
    return results;
}

bool Planner::takes_pause(std::chrono::milliseconds pause, std::string_view why) {
    plan.pauses.push_back({record_.steps.size(), {}, pause.count(), std::string(why)});
    return true;
}

CommandResult Planner::hold_back(UnitSession& session, const Words& words) {
    PlannedCommand command{words, record_.steps.size(), {}, subject_of_write(words), {}, {}, {}};
    if (command.subject) {
        if (const auto known = plan.values.find(*command.subject); known != plan.values.end()) {
            command.now = known->second;
        } else {
            const Words read = value_read_words(*command.subject);
            auto cached = plan.reads.find(read);
            if (cached == plan.reads.end()) {
                const GateOpen open(session);
                if (auto answer = run_adb_command(session, read)) cached = plan.reads.emplace(read, *answer).first;
            }
            if (cached != plan.reads.end()) command.now = value_from_answer(*command.subject, cached->second);
        }
        command.target = written_value(*command.subject, words, command.now);
        if (command.target) plan.values[*command.subject] = *command.target;
    }
    command.after_install_of = touched_install(plan, words);
    plan.commands.push_back(std::move(command));
    const bool package_manager = word_at(words, 1) == "pm" &&
                                 (word_at(words, 2) == "install" || word_at(words, 2) == "uninstall");
    return {0, package_manager ? "Success\n" : "", ""};
}

Planner* planner_of(UnitSession& session) { return dynamic_cast<Planner*>(session.gate); }

const Planner* planner_of(const UnitSession& session) { return dynamic_cast<const Planner*>(session.gate); }

bool planned_install(const UnitSession& session, const std::string& package) {
    const Planner* planner = planner_of(session);
    return planner != nullptr && planner->plan.installing.contains(package);
}

void note_planned_install(UnitSession& session, PlannedInstall install) {
    Planner* planner = planner_of(session);
    if (planner == nullptr) return;
    if (install.decision == "install" || install.decision == "reinstall (deletes data)") {
        planner->plan.installing.insert(install.package);
    }
    planner->plan.installs.push_back(std::move(install));
}

}  // namespace installer
