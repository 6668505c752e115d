#include "installer/device/kept_reads.h"

#include <algorithm>

#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/text.h"

namespace installer {

namespace {

std::string_view word(const UnitCommand& words, std::size_t i) { return i < words.size() ? words[i] : std::string_view(); }

// A read whose answer an install or a removal changes.
bool is_package_read(const UnitCommand& words) {
    const std::string_view tool = word(words, 1);
    if (tool == "settings" || tool == "getprop" || (tool == "cmd" && word(words, 2) == "-l")) return false;
    return true;
}

// "settings get NS NAME" answered from a kept "settings list NS": the list
// holds "NAME=VALUE" a line, an unset name is not listed and reads as null.
std::optional<CommandResult> setting_from_kept_list(const UnitSession& session, const UnitCommand& words) {
    if (words.size() != 5 || words[1] != "settings" || words[2] != "get") return std::nullopt;
    const CommandResult* list = kept_answer(session, {"shell", "settings", "list", words[3]});
    // A list the unit refused says nothing about the setting.
    if (list == nullptr || list->exit_status != 0) return std::nullopt;
    const std::string head = words[4] + "=";
    for (const auto line : text::split_lines(list->stdout_text)) {
        if (line.starts_with(head)) return CommandResult{0, std::string(line.substr(head.size())) + "\n", ""};
    }
    return CommandResult{0, "null\n", ""};
}

CommandResult as_mode_knows(const UnitSession& session, const UnitCommand& words, CommandResult answer) {
    return session.gate ? session.gate->seen(words, std::move(answer)) : answer;
}

}  // namespace

bool is_kept_read(const UnitCommand& w) {
    if (w.size() < 2 || w[0] != "shell") return false;
    const std::string_view tool = w[1];
    if (tool == "settings") return (w.size() == 4 && w[2] == "list") || (w.size() == 5 && w[2] == "get");
    if (tool == "getprop") return w.size() == 3 && w[2].starts_with("ro.");
    if (tool == "dumpsys") return w.size() == 4 && w[2] == "package";
    if (tool == "appops") return word(w, 2) == "get" && (w.size() == 4 || (w.size() == 6 && w[3] == "--user"));
    if (tool == "pm") {
        return (w.size() == 4 && w[2] == "path") || (w.size() == 5 && w[2] == "list" && w[3] == "packages" && w[4] == "-3");
    }
    if (tool != "cmd") return false;
    if (w.size() == 3 && w[2] == "-l") return true;
    if (w.size() == 4 && w[2] == "deviceidle" && w[3] == "whitelist") return true;
    return w.size() > 3 && w[2] == "package" &&
           (w[3] == "resolve-content-provider" || w[3] == "query-content-providers");
}

const CommandResult* kept_answer(const UnitSession& session, const UnitCommand& words) {
    const auto found = session.answers.reads.find(words);
    return found == session.answers.reads.end() ? nullptr : &found->second;
}

void keep_answer(UnitSession& session, const UnitCommand& words, const CommandResult& answer) {
    // A refusal of the unit's own ("pm path" of an absent package, a query a
    // release lacks) is its answer too; adb's report that it could not reach
    // the unit is not.
    if (is_kept_read(words) && !is_adb_client_failure(answer)) session.answers.reads.emplace(words, answer);
}

std::optional<CommandResult> read_kept_raw(UnitSession& session, const UnitCommand& words) {
    if (const CommandResult* kept = kept_answer(session, words)) return *kept;
    if (auto from_list = setting_from_kept_list(session, words)) return from_list;
    std::optional<CommandResult> answer;
    {
        const GateOpen open(session);
        answer = run_adb_command(session, words);
    }
    if (answer) keep_answer(session, words, *answer);
    return answer;
}

CommandResults read_kept_raw_all(UnitSession& session, const std::vector<UnitCommand>& reads) {
    std::vector<UnitCommand> missing;
    for (const auto& words : reads) {
        const bool known = kept_answer(session, words) != nullptr || setting_from_kept_list(session, words);
        if (!known && std::find(missing.begin(), missing.end(), words) == missing.end()) missing.push_back(words);
    }
    CommandResults missing_answers;
    if (!missing.empty()) {
        {
            const GateOpen open(session);
            missing_answers = run_adb_reads(session, missing);
        }
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (missing_answers[i]) keep_answer(session, missing[i], *missing_answers[i]);
        }
    }
    CommandResults results;
    results.reserve(reads.size());
    for (const auto& words : reads) {
        if (const CommandResult* kept = kept_answer(session, words)) {
            results.emplace_back(*kept);
        } else if (auto from_list = setting_from_kept_list(session, words)) {
            results.push_back(std::move(from_list));
        } else {
            // Not kept (adb could not reach the unit): the answer as it came.
            const auto at = static_cast<std::size_t>(std::find(missing.begin(), missing.end(), words) - missing.begin());
            results.push_back(at < missing_answers.size() ? missing_answers[at] : std::nullopt);
        }
    }
    return results;
}

std::optional<CommandResult> read_kept(UnitSession& session, const UnitCommand& words) {
    // Without a mode nothing tells what the commands sent since changed.
    if (!session.gate) return run_adb_command(session, words);
    auto answer = read_kept_raw(session, words);
    if (answer) answer = as_mode_knows(session, words, std::move(*answer));
    return answer;
}

CommandResults read_kept_all(UnitSession& session, const std::vector<UnitCommand>& reads) {
    if (!session.gate) return run_adb_reads(session, reads);
    CommandResults answers = read_kept_raw_all(session, reads);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (answers[i]) answers[i] = as_mode_knows(session, reads[i], std::move(*answers[i]));
    }
    return answers;
}

void forget_package_answers(UnitSession& session, const std::optional<std::string>& package) {
    const auto about_it = [&](const UnitCommand& words) {
        if (!is_package_read(words)) return false;
        if (!package) return true;
        // The lists of all packages and the provider queries name no package.
        const bool list = word(words, 1) == "pm" && word(words, 2) == "list";
        const bool provider = word(words, 1) == "cmd" && word(words, 2) == "package";
        const bool idle = word(words, 1) == "cmd" && word(words, 2) == "deviceidle";
        const bool providers_dump = words.size() == 4 && words[3] == "providers";
        return list || provider || idle || providers_dump || std::find(words.begin(), words.end(), *package) != words.end();
    };
    std::erase_if(session.answers.reads, [&](const auto& entry) { return about_it(entry.first); });
    if (session.gate) session.gate->forget_packages(package);
}

void forget_read_answer(UnitSession& session, const UnitCommand& read) {
    const bool namespace_list = read.size() == 4 && read[1] == "settings" && read[2] == "list";
    std::erase_if(session.answers.reads, [&](const auto& entry) {
        const UnitCommand& kept = entry.first;
        if (kept == read) return true;
        return namespace_list && kept.size() == 5 && kept[1] == "settings" && kept[2] == "get" && kept[3] == read[3];
    });
}

}  // namespace installer
