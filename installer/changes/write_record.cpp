#include "installer/changes/write_record.h"

#include <algorithm>
#include <set>

#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"

namespace installer {

bool WriteRecorder::takes(const UnitCommand& words) const { return subject_of_write(words).has_value(); }

CommandResults WriteRecorder::run(UnitSession& session, const std::vector<UnitCommand>& commands) {
    const GateOpen open(session);
    // Only a value's first write in the action needs its value before: the
    // reads of the others are left out.
    std::set<ChangeSubject> known;
    for (const auto& write : writes_) known.insert(write.subject);
    std::vector<std::optional<ChangeSubject>> subjects;
    std::vector<UnitCommand> reads;
    // A package report the action already read shows each permission as it
    // was before the action's first write to it (installs and removals drop
    // those reports): no second read of it.
    const auto kept_report = [&](const ChangeSubject& subject) -> const CommandResult* {
        if (subject.kind != "permission") return nullptr;
        const auto found = session.answers.package_reports.find(subject.package);
        return found == session.answers.package_reports.end() ? nullptr : &found->second;
    };
    for (const auto& words : commands) {
        subjects.push_back(subject_of_write(words));
        if (!subjects.back() || known.contains(*subjects.back()) || kept_report(*subjects.back())) continue;
        auto read = value_read_words(*subjects.back());
        if (std::find(reads.begin(), reads.end(), read) == reads.end()) reads.push_back(std::move(read));
    }
    // The reads go first in the same run as the writes: a shell session runs
    // its commands in order, so each read sees the value before the writes.
    std::vector<UnitCommand> all = reads;
    all.insert(all.end(), commands.begin(), commands.end());
    auto answers = run_adb_batch(session, all);
    CommandResults results(answers.begin() + static_cast<std::ptrdiff_t>(reads.size()), answers.end());
    // A package report read here serves the action's later reads of it as one read alone would.
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].size() == 4 && reads[i][1] == "dumpsys" && reads[i][2] == "package" && succeeded(answers[i])) {
            session.answers.package_reports.emplace(reads[i][3], *answers[i]);
        }
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!subjects[i]) continue;
        std::optional<std::string> before;
        const auto read = value_read_words(*subjects[i]);
        const auto at = static_cast<std::size_t>(std::find(reads.begin(), reads.end(), read) - reads.begin());
        if (const CommandResult* report = kept_report(*subjects[i]); report && at == reads.size()) {
            before = value_from_answer(*subjects[i], *report);
        } else if (at < reads.size() && answers[at]) {
            before = value_from_answer(*subjects[i], *answers[at]);
        }
        writes_.push_back({commands[i], *subjects[i], std::move(before), succeeded(results[i])});
    }
    return results;
}

std::vector<ChangedValue> WriteRecorder::read_changed_values(UnitSession& session) const {
    std::vector<ChangedValue> values = changed_values(writes_);
    std::vector<UnitCommand> reads;
    for (const auto& value : values) {
        auto read = value_read_words(value.subject);
        if (std::find(reads.begin(), reads.end(), read) == reads.end()) reads.push_back(std::move(read));
    }
    const GateOpen open(session);
    const auto answers = run_adb_reads(session, reads);
    for (auto& value : values) {
        const auto read = value_read_words(value.subject);
        const auto at = static_cast<std::size_t>(std::find(reads.begin(), reads.end(), read) - reads.begin());
        if (answers[at]) value.after = value_from_answer(value.subject, *answers[at]);
    }
    return values;
}

}  // namespace installer
