// Reads whose answers the action keeps: what only a command of this program
// can change while an action runs (the settings, a package's report and
// app-ops, the device-idle list, the package list, the app store's provider,
// the release), read once and answered from then on from what was read, as
// the action's mode says its own writes left it (see CommandGate::seen).
// Kept only while the action runs in a mode (record or plan, see
// command_gate.h) that knows what its own commands change; without one every
// read goes to the unit. Dropped: the answers about packages when a package
// is installed or removed; all of them when an action starts and ends. A check that must see
// the unit's own answer (a read-back after a write) reads it with
// run_adb_command instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/device/command_gate.h"
#include "installer/device/unit_session.h"

namespace installer {

// Pure: whether the read's answer is kept.
bool is_kept_read(const UnitCommand& words);

// The unit's answer to the read: kept from an earlier read when there is one
// (a setting is taken from its namespace's list), else read and kept when it
// succeeded; then as the session's mode knows the unit now.
std::optional<CommandResult> read_kept(UnitSession& session, const UnitCommand& words);

// The same for several reads; the ones not kept yet go to the unit in one run.
CommandResults read_kept_all(UnitSession& session, const std::vector<UnitCommand>& reads);

// The answer as the unit gave it: kept, or read and kept (for a mode's own
// reads, whatever the session's mode: the mode itself knows what changed).
std::optional<CommandResult> read_kept_raw(UnitSession& session, const UnitCommand& words);
CommandResults read_kept_raw_all(UnitSession& session, const std::vector<UnitCommand>& reads);

// The kept answer exactly as the unit gave it (none when not kept); nothing is read.
const CommandResult* kept_answer(const UnitSession& session, const UnitCommand& words);

// Keeps an answer the unit gave to a read that went out otherwise (in a run of
// reads and writes) as its kept answer, when none is kept yet.
void keep_answer(UnitSession& session, const UnitCommand& words, const CommandResult& answer);

// A package was installed or removed: the answers about it go, and those
// about the package list and the app store's provider; all answers about
// packages when which package is not known (the mode is told, see
// CommandGate::forget_packages).
void forget_package_answers(UnitSession& session, const std::optional<std::string>& package = std::nullopt);

// A write to what the read answers went out without an answer (the unit may
// or may not hold it): the read's kept answer goes, and for a namespace's
// "settings list" the kept reads of its single settings too, so that the
// unit is asked again.
void forget_read_answer(UnitSession& session, const UnitCommand& read);

}  // namespace installer
