// The record of an action's writes (the record mode): before a write goes
// out, its value is known (read in an earlier run, or kept from one), and the
// write is kept with that value at once, so that a run the unit, a time
// limit or Ctrl+C cuts short still says what it may have changed. The action
// ends with a read of each changed value as the run left it (see
// change_log.h for what a write changes).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installer/changes/change_log.h"
#include "installer/device/command_gate.h"
#include "installer/device/unit_session.h"

namespace installer {

// What the recorder tells its observer about the writes of one batch: they
// are about to be sent (with their values before), or their answers came
// back (or will not).
enum class WriteEvent {
    sending,
    settled,
};

// The unit's API level as the action read it first (none when not read);
// nothing is asked for it: a refusal's class (refusal_class) needs it.
std::optional<int> release_level(const UnitSession& session);

class WriteRecorder final : public CommandGate {
public:
    // Told of a batch's writes (their indexes in writes()) before they are
    // sent and when they are settled; the observer keeps the record on disk,
    // so it runs before the writes reach the unit.
    using Observer =
        std::function<void(WriteEvent, const std::vector<std::size_t>& indexes, const std::vector<RecordedWrite>& writes)>;
    void set_observer(Observer observer) { observer_ = std::move(observer); }

    ActionMode mode() const override { return ActionMode::record; }
    // The writes among the commands (see subject_of_write).
    bool takes(const UnitCommand& words) const override;
    // The values the writes change that are not known yet are read first (one
    // run); the writes are kept with them, then the commands run as
    // run_adb_batch runs them, each write's outcome kept as it comes back.
    CommandResults run(UnitSession& session, const std::vector<UnitCommand>& commands) override;
    // Kept answers with the values the writes that went through gave.
    CommandResult seen(const UnitCommand& read, CommandResult answer) const override;
    void forget_packages(const std::optional<std::string>& package) override;
    // Kept as done writes (an update install's grants); a value written
    // already keeps its first value before.
    void note_side_writes(const std::vector<std::pair<UnitCommand, std::string>>& writes) override;

    const std::vector<RecordedWrite>& writes() const { return writes_; }

    // Each value the recorded writes changed, with its value before the first
    // write and, read now, as the run left it.
    std::vector<ChangedValue> read_changed_values(UnitSession& session) const;

private:
    // The writes from `first` on that changed (or may have changed) a value
    // whose value before is not known: named in a warning of the action.
    void warn_unrecoverable(UnitSession& session, std::size_t first);

    std::vector<RecordedWrite> writes_;  // in the order written
    Observer observer_;
    // What the writes that went through left each value as (none: the unit
    // did not say; a value whose write got no answer is not here, so the
    // unit is asked again).
    std::map<ChangeSubject, std::optional<std::string>> now_;
};

}  // namespace installer
