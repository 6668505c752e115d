// The record of an action's writes (the record mode): each write that reaches
// the unit is preceded by the read of what it changes, and is kept with the
// value it replaced; the action ends with a read of each changed value as the
// run left it (see change_log.h for what a write changes).
#pragma once

#include <vector>

#include "installer/changes/change_log.h"
#include "installer/device/command_gate.h"
#include "installer/device/unit_session.h"

namespace installer {

class WriteRecorder final : public CommandGate {
public:
    ActionMode mode() const override { return ActionMode::record; }
    // The writes among the commands (see subject_of_write).
    bool takes(const UnitCommand& words) const override;
    // One run of reads of what the writes change, then the commands as
    // run_adb_batch runs them; the writes are kept with the values they replaced.
    CommandResults run(UnitSession& session, const std::vector<UnitCommand>& commands) override;

    const std::vector<RecordedWrite>& writes() const { return writes_; }

    // Each value the recorded writes changed, with its value before the first
    // write and, read now, as the run left it.
    std::vector<ChangedValue> read_changed_values(UnitSession& session) const;

private:
    std::vector<RecordedWrite> writes_;  // in the order written
};

}  // namespace installer
