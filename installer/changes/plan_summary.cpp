#include "installer/changes/plan_summary.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <tuple>

#include "installer/changes/action_plan.h"
#include "installer/text.h"

namespace installer {

namespace {

// A write that names no user goes to user 0, the unit's own: "pm grant P X"
// and "pm grant --user 0 P X" change one value.
ChangeSubject one_value(ChangeSubject subject) {
    if (subject.user.empty()) subject.user = "0";
    return subject;
}

// What the writes of one value in a step do with it.
struct ValueWrites {
    bool through = false;  // a write of it goes through
    std::optional<std::string> now;
    std::optional<std::string> target;
    const PlannedCommand* refused = nullptr;  // its first refused write
};

// The refusals of a group that give one reason, the names they concern together.
struct ReasonTally {
    std::optional<Refusal> refusal;
    std::string words;  // the plan's words, for a refusal without its reason
    std::vector<std::string> details;
    int count = 0;
};

// The reason with its details, at most three named.
std::string reason_words(const ReasonTally& reason) {
    if (!reason.refusal) return reason.words;
    constexpr std::size_t NAMED = 3;
    const std::size_t named = std::min(reason.details.size(), NAMED);
    std::string detail = text::join({reason.details.begin(), reason.details.begin() + static_cast<std::ptrdiff_t>(named)}, ", ");
    if (reason.details.size() > named) detail += " и ещё " + std::to_string(reason.details.size() - named);
    return refusal_words(Refusal{reason.refusal->reason, detail});
}

// Counts a group's values, in the order first met, and finds the reason most of its refusals give.
ValueTally tally_group(const std::string& package, const std::vector<ChangeSubject>& order,
                       const std::map<ChangeSubject, ValueWrites>& writes) {
    ValueTally tally;
    tally.package = package;
    std::vector<ReasonTally> reasons;
    for (const auto& subject : order) {
        const ValueWrites& value = writes.at(subject);
        if (value.through) {
            if (value.now && value.target && *value.now == *value.target) {
                ++tally.already;
            } else {
                ++tally.changes;
            }
            continue;
        }
        ++tally.refused;
        const PlannedCommand& command = *value.refused;
        // Only an expected refusal is said by its kind; any other (what the
        // build lacks, with its cost) keeps the plan's own words.
        const std::optional<Refusal> kind = command.expected_refusal ? command.refusal : std::nullopt;
        const auto same = [&](const ReasonTally& reason) {
            return kind ? reason.refusal && reason.refusal->reason == kind->reason
                        : !reason.refusal && reason.words == command.refused;
        };
        auto found = std::find_if(reasons.begin(), reasons.end(), same);
        if (found == reasons.end()) {
            reasons.push_back({kind, command.refused, {}, 0});
            found = reasons.end() - 1;
        }
        ++found->count;
        if (kind && !kind->detail.empty() &&
            std::find(found->details.begin(), found->details.end(), kind->detail) == found->details.end()) {
            found->details.push_back(kind->detail);
        }
    }
    const ReasonTally* main = nullptr;
    for (const auto& reason : reasons) {
        if (main == nullptr || reason.count > main->count) main = &reason;
    }
    if (main != nullptr) {
        tally.main_refusal = reason_words(*main);
        tally.main_refusals = main->count;
    }
    return tally;
}

// A step's values and commands as they are met.
struct StepWrites {
    std::vector<std::string> packages;                      // in the order first met ("" too)
    std::map<std::string, std::vector<ChangeSubject>> order;  // each package's values, first met first
    std::map<ChangeSubject, ValueWrites> writes;
    std::vector<std::string> commands;
    std::map<std::string, int> times;  // how often each command line comes
    std::vector<std::string> unexpected;          // refusals that cost something, each once
    std::map<std::string, int> unexpected_times;  // and how often each comes
    std::vector<PauseTally> pauses;
};

// Once, with how often it comes.
std::string with_times(const std::string& line, int times) {
    return times > 1 ? line + " (×" + std::to_string(times) + ")" : line;
}

void add_value(StepWrites& step, const PlannedCommand& command) {
    const ChangeSubject subject = one_value(*command.subject);
    const std::string& package = subject.package;
    if (!step.order.contains(package)) step.packages.push_back(package);
    auto& values = step.order[package];
    if (!step.writes.contains(subject)) values.push_back(subject);
    ValueWrites& value = step.writes[subject];
    if (!command.refused.empty()) {
        if (value.refused == nullptr) value.refused = &command;
        if (!command.expected_refusal && step.unexpected_times[command.refused]++ == 0) {
            step.unexpected.push_back(command.refused);
        }
        return;
    }
    if (!value.through) value.now = command.now;
    value.through = true;
    value.target = command.target;
}

std::string tally_words(const ValueTally& tally) {
    std::string words = "изменений " + std::to_string(tally.changes) + ", уже как нужно " + std::to_string(tally.already);
    if (tally.refused == 0) return words;
    words += ", отказов ГУ " + std::to_string(tally.refused);
    if (tally.main_refusal.empty()) return words;
    if (tally.main_refusals == tally.refused) return words + " — " + tally.main_refusal;
    return words + " — чаще всего: " + tally.main_refusal + " (" + std::to_string(tally.main_refusals) + ")";
}

}  // namespace

std::vector<StepTally> tally_steps(const ActionPlan& plan) {
    StepsInOrder<StepWrites> writes;
    for (const auto& command : plan.commands) {
        if (said_by_install(command)) continue;
        StepWrites& step = writes.of(command.step_name);
        if (command.subject) {
            add_value(step, command);
            continue;
        }
        const std::string line = planned_command_line(command);
        if (step.times[line]++ == 0) step.commands.push_back(line);
    }
    for (const auto& pause : plan.pauses) {
        auto& step = writes.of(pause.step_name).pauses;
        const auto same = std::find_if(step.begin(), step.end(), [&](const PauseTally& kept) {
            return kept.milliseconds == pause.milliseconds && kept.why == pause.why;
        });
        if (same != step.end()) {
            ++same->times;
        } else {
            step.push_back({pause.milliseconds, pause.why, 1});
        }
    }
    std::vector<StepTally> steps;
    for (const auto& title : writes.titles) {
        const StepWrites& step = writes.parts.at(title);
        StepTally tally;
        tally.title = title;
        for (const auto& package : step.packages) {
            ValueTally group = tally_group(package, step.order.at(package), step.writes);
            if (package.empty()) {
                tally.unit = std::move(group);
            } else {
                tally.apps.push_back(std::move(group));
            }
        }
        for (const auto& line : step.commands) tally.commands.push_back(with_times(line, step.times.at(line)));
        for (const auto& words : step.unexpected) {
            tally.unexpected.push_back(with_times(words, step.unexpected_times.at(words)));
        }
        tally.pauses = step.pauses;
        steps.push_back(std::move(tally));
    }
    return steps;
}

std::vector<std::string> plan_summary_lines(const ActionPlan& plan) {
    std::vector<std::string> lines = plan_install_lines(plan);
    for (const auto& step : tally_steps(plan)) {
        lines.push_back("▸ Шаг «" + step.title + "»:");
        for (const auto& app : step.apps) lines.push_back("   " + app.package + ": " + tally_words(app));
        if (step.unit) lines.push_back("   настройки ГУ (общие, не приложений): " + tally_words(*step.unit));
        for (const auto& words : step.unexpected) lines.push_back("   ⚠️ " + words);
        for (const auto& command : step.commands) lines.push_back("   ▸ " + command);
        for (const auto& pause : step.pauses) {
            const std::string times = pause.times > 1 ? " ×" + std::to_string(pause.times) : std::string();
            lines.push_back("   ⏳ пауза " + pause_seconds(pause.milliseconds) + " с" + times + ": " + pause.why);
        }
    }
    lines.push_back(plan_headline(plan));
    return lines;
}

}  // namespace installer
