// What stands between an action's commands and the unit when the action runs
// in a mode other than run (see installer/action.h). The record of writes and
// the plan (installer/changes/) put themselves here for the length of an
// action; the runners of this folder hand them the commands they take.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/action.h"
#include "installer/common.h"
#include "installer/device/install_plan.h"

namespace installer {

struct UnitSession;

using UnitCommand = std::vector<std::string>;                      // as run_adb_command takes it
using CommandResults = std::vector<std::optional<CommandResult>>;  // one per command, as run_adb_batch answers

class CommandGate {
public:
    virtual ~CommandGate() = default;
    virtual ActionMode mode() const = 0;
    // Whether the mode treats the command its own way (a write it records,
    // every command of a plan); the others reach the unit as they are.
    virtual bool takes(const UnitCommand& words) const = 0;
    // The commands, run or held back as the mode says: one result each, as
    // run_adb_batch would answer them. A gate reaches the unit through the
    // same runners inside a GateOpen, so that it does not take its own commands.
    virtual CommandResults run(UnitSession& session, const std::vector<UnitCommand>& commands) = 0;
    // A fixed pause of the action: true when the mode notes it instead of
    // waiting (nothing was changed for the unit to settle after).
    virtual bool takes_pause(std::chrono::milliseconds /*pause*/, std::string_view /*why*/) { return false; }
    // A kept answer to a read (see kept_reads.h) as the mode knows the unit now:
    // with what the action's own writes (done, or held back in a plan) changed.
    virtual CommandResult seen(const UnitCommand& /*read*/, CommandResult answer) const { return answer; }
    // A package was installed or removed (none: which one is not known):
    // what the mode knows of it is dropped.
    virtual void forget_packages(const std::optional<std::string>& /*package*/) {}
    // Values a command changed besides what it names (an update install's
    // grants): each as the write that gives its value now, with its value
    // before; a mode that records writes keeps them as done.
    virtual void note_side_writes(const std::vector<std::pair<UnitCommand, std::string>>& /*writes*/) {}
    // The install step's decision for an APK (a plan decides by it).
    virtual void note_install(const PlannedInstall& /*install*/) {}
};

// The session's mode: run when no gate stands in front of the unit.
ActionMode mode_of(const UnitSession& session);

// Whether the session's gate takes the command.
bool gate_takes(const UnitSession& session, const UnitCommand& words);

// Lets the commands of the session reach the unit as they are while it lives
// (a gate running its own reads and writes); the gate comes back afterwards.
class GateOpen {
public:
    explicit GateOpen(UnitSession& session);
    ~GateOpen();
    GateOpen(const GateOpen&) = delete;
    GateOpen& operator=(const GateOpen&) = delete;

private:
    UnitSession& session_;
    CommandGate* gate_;
};

}  // namespace installer
