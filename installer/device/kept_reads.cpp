#include "installer/device/kept_reads.h"

#include <algorithm>

#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/settings_list.h"
#include "installer/device/unit_command.h"
#include "installer/text.h"

namespace installer {

namespace {

// A read whose answer an install or a removal changes.
bool is_package_read(const UnitCommandForm& form) {
    return form.tool != "settings" && form.tool != "getprop" && !(form.tool == "cmd" && form.verb == "-l");
}

// "settings get NS NAME" answered from a kept "settings list NS": the list
// holds "NAME=VALUE" a line, an unset name is not listed and reads as null.
std::optional<CommandResult> setting_from_kept_list(const UnitSession& session, const UnitCommand& words) {
    const UnitCommandForm form = classify(words);
    if (form.effect != CommandEffect::kept_read || form.tool != "settings" || form.verb != "get") return std::nullopt;
    const CommandResult* list = kept_answer(session, {"shell", "settings", "list", words[3]});
    // A list the unit refused says nothing about the setting.
    if (list == nullptr || list->exit_status != 0) return std::nullopt;
    // A value with a line break or ending in a blank is asked for alone.
    if (setting_cut_in_list(list->stdout_text, words[4])) return std::nullopt;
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

bool is_kept_read(const UnitCommand& words) { return classify(words).effect == CommandEffect::kept_read; }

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
        const UnitCommandForm form = classify(words);
        if (!is_package_read(form)) return false;
        if (!package) return true;
        // The lists of all packages and the provider queries name no package.
        const bool list = form.tool == "pm" && form.verb == "list";
        const bool provider = form.service == "package";
        const bool idle = form.service == "deviceidle";
        const bool providers_dump = form.tool == "dumpsys" && form.args == UnitCommand{"providers"};
        return list || provider || idle || providers_dump || std::find(words.begin(), words.end(), *package) != words.end();
    };
    std::erase_if(session.answers.reads, [&](const auto& entry) { return about_it(entry.first); });
    if (session.gate) session.gate->forget_packages(package);
}

void forget_read_answer(UnitSession& session, const UnitCommand& read) {
    const UnitCommandForm list = classify(read);
    const bool namespace_list = list.effect == CommandEffect::kept_read && list.tool == "settings" && list.verb == "list";
    std::erase_if(session.answers.reads, [&](const auto& entry) {
        const UnitCommand& kept = entry.first;
        if (kept == read) return true;
        if (!namespace_list) return false;
        const UnitCommandForm one = classify(kept);
        return one.effect == CommandEffect::kept_read && one.tool == "settings" && one.verb == "get" &&
               one.operands.front() == list.operands.front();
    });
}

}  // namespace installer
