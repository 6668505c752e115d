#include "installer/changes/write_record.h"

#include <algorithm>
#include <exception>
#include <string>

#include "installer/action.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/kept_reads.h"
#include "installer/text.h"

namespace installer {

std::optional<int> release_level(const UnitSession& session) {
    const CommandResult* printed = kept_answer(session, {"shell", "getprop", "ro.build.version.sdk"});
    if (!printed || printed->exit_status != 0) return std::nullopt;
    return sdk_level(printed->stdout_text);
}

bool WriteRecorder::takes(const UnitCommand& words) const { return subject_of_write(words).has_value(); }

CommandResults WriteRecorder::run(UnitSession& session, const std::vector<UnitCommand>& commands) {
    const GateOpen open(session);
    std::vector<std::optional<ChangeSubject>> subjects;
    std::vector<UnitCommand> reads;
    for (const auto& words : commands) {
        subjects.push_back(subject_of_write(words));
        // Only a value's first write in the action needs its value before.
        if (!subjects.back() || now_.contains(*subjects.back())) continue;
        auto read = value_read_words(*subjects.back());
        if (std::find(reads.begin(), reads.end(), read) == reads.end()) reads.push_back(std::move(read));
    }
    // The values before go first, in a run of their own (or from what the
    // action already read): a write that the unit's leaving or Ctrl+C cuts
    // short still has the value it may have replaced.
    const CommandResults answers = read_kept_raw_all(session, reads);
    const std::size_t first = writes_.size();
    std::vector<std::size_t> recorded(commands.size(), writes_.size());
    // Each write's value before, as the writes before it in this run leave it.
    std::map<ChangeSubject, std::optional<std::string>> expected;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!subjects[i]) continue;
        const ChangeSubject& subject = *subjects[i];
        if (!expected.contains(subject)) {
            if (const auto known = now_.find(subject); known != now_.end()) {
                expected[subject] = known->second;
            } else {
                const auto read = value_read_words(subject);
                const auto at = static_cast<std::size_t>(std::find(reads.begin(), reads.end(), read) - reads.begin());
                const std::optional<CommandResult> listed = at < answers.size() ? answers[at] : std::nullopt;
                std::optional<std::string> before = before_value(subject, listed, std::nullopt);
                // A value the read of its neighbours did not tell is read alone
                // (or taken from what the action read of it already).
                if (const auto alone = single_read_words(subject); !before && alone) {
                    before = before_value(subject, listed, read_kept_raw(session, *alone));
                }
                now_[subject] = before;
                expected[subject] = std::move(before);
            }
        }
        recorded[i] = writes_.size();
        writes_.push_back({commands[i], subject, expected[subject], false, false});
        writes_.back().before_null = null_meaning_read(subject, expected[subject]);
        expected[subject] = written_value(subject, commands[i], expected[subject]);
    }
    std::vector<std::size_t> batch;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (subjects[i]) batch.push_back(recorded[i]);
    }
    if (observer_ && !batch.empty()) observer_(WriteEvent::sending, batch, writes_);
    CommandResults results;
    const auto settle = [&] {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (!subjects[i]) continue;
            RecordedWrite& write = writes_[recorded[i]];
            if (i >= results.size() || !results[i]) {
                // Sent, or about to be, without an answer: the unit is asked
                // again, also for the value before a later write.
                now_.erase(write.subject);
                forget_read_answer(session, value_read_words(write.subject));
                continue;
            }
            write.answered = true;
            write.ok = succeeded(results[i]);
            auto& value = now_[write.subject];
            if (write.ok) {
                value = written_value(write.subject, write.words, value);
            } else {
                write.reason = refusal_reason(*results[i]);
                write.refusal = refusal_kind_of(*results[i]);
                if (write.refusal) {
                    const RefusalClass kind = refusal_class(refusal_of_write(*write.refusal, write.words), release_level(session));
                    write.expected = kind == RefusalClass::expected;
                    write.lacking = kind == RefusalClass::build_lacks;
                }
            }
        }
        if (observer_ && !batch.empty()) observer_(WriteEvent::settled, batch, writes_);
        if (session.record) {
            const auto answered = std::count_if(batch.begin(), batch.end(),
                                                [&](std::size_t at) { return writes_[at].answered; });
            count_step_writes(*session.record, static_cast<std::size_t>(answered));
        }
    };
    try {
        run_adb_batch(session, commands, results);
    } catch (...) {
        settle();
        warn_unrecoverable(session, first);
        throw;
    }
    settle();
    warn_unrecoverable(session, first);
    return results;
}

void WriteRecorder::warn_unrecoverable(UnitSession& session, std::size_t first) {
    std::vector<std::string> names;
    for (std::size_t i = first; i < writes_.size(); ++i) {
        const RecordedWrite& write = writes_[i];
        if (write.before || (write.answered && !write.ok)) continue;
        const std::string name = describe_subject(write.subject);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (names.empty() || !session.record) return;
    auto& named = session.record->not_undoable;
    std::erase_if(names, [&](const std::string& name) { return std::find(named.begin(), named.end(), name) != named.end(); });
    if (names.empty()) return;
    named.insert(named.end(), names.begin(), names.end());
    note_warning(*session.record, unrecoverable_warning(names));
}

CommandResult WriteRecorder::seen(const UnitCommand& read, CommandResult answer) const {
    std::map<ChangeSubject, std::string> known;
    for (const auto& [subject, value] : now_) {
        if (value) known.emplace(subject, *value);
    }
    return with_values(read, std::move(answer), known);
}

void WriteRecorder::forget_packages(const std::optional<std::string>& package) {
    std::erase_if(now_, [&](const auto& entry) {
        return entry.first.kind != SubjectKind::setting && entry.first.kind != SubjectKind::property && (!package || entry.first.package == *package);
    });
}

void WriteRecorder::note_side_writes(const std::vector<std::pair<UnitCommand, std::string>>& writes) {
    for (const auto& [words, before] : writes) {
        const auto subject = subject_of_write(words);
        if (!subject) continue;
        writes_.push_back({words, *subject, before, true, true});
        now_[*subject] = written_value(*subject, words, before);
    }
}

std::vector<ChangedValue> WriteRecorder::read_changed_values(UnitSession& session) const {
    std::vector<ChangedValue> values = changed_values(writes_);
    std::vector<UnitCommand> reads;
    for (const auto& value : values) {
        auto read = value_read_words(value.subject);
        if (std::find(reads.begin(), reads.end(), read) == reads.end()) reads.push_back(std::move(read));
    }
    // The unit's own answers: what it holds now, not what the run expects.
    const GateOpen open(session);
    const auto answers = run_adb_reads(session, reads);
    std::vector<std::string> unread;
    for (auto& value : values) {
        const auto read = value_read_words(value.subject);
        const auto at = static_cast<std::size_t>(std::find(reads.begin(), reads.end(), read) - reads.begin());
        if (answers[at]) {
            value.after = value_from_answer(value.subject, *answers[at]);
        } else {
            unread.push_back(describe_subject(value.subject));
        }
    }
    // A value not read again is reported as the run's writes left it; the
    // warning names each, so the run does not end on a bare success.
    if (!unread.empty() && session.record) {
        note_warning(*session.record, std::to_string(unread.size()) +
                                          " значений после прогона не перечитаны (ГУ не ответило): " +
                                          text::join(unread, ", "));
        // A later reading replaces an earlier one: what it read is no longer missing.
        session.record->not_read_back = unread;
    }
    if (unread.empty() && session.record) session.record->not_read_back.clear();
    return values;
}

}  // namespace installer
