// One program per unit: an action that writes claims its unit (a claim file
// named after the serial in the user's claims folder, held while the program
// lives) before its first write, and a program refused the claim names the
// holder and touches nothing. An action that only reads goes on and says so.
// Once the unit is known the action also names each run on it that was
// killed before it ended (a record without its last line) and the undo that
// puts it back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "installer/action.h"
#include "installer/device/unit_session.h"
#include "platform/claim.h"

namespace installer {

// The program as the advice names it.
inline constexpr const char* KIT_PROGRAM = "install.exe";

// Whether the action only reads the unit (a status, a probe, a plan).
bool action_only_reads(const UnitAction& action);

// The claim file of a unit.
std::filesystem::path unit_claim_file(const std::string& serial);

// Claims the chosen unit for the action (kept in `claim`); false when
// another program holds it: said on the console and as the failed step
// "unit". An action that only reads is never refused.
bool claim_unit(const UnitSession& session, const UnitAction& action, ActionRecord& record,
                platform::ExclusiveClaim& claim);

// The records of runs on the unit in the log folders that were cut off
// before their last line (with at least one write), other than `own`.
std::vector<std::filesystem::path> unfinished_runs(const UnitSession& session, const std::filesystem::path& own);

// "⚠️ …" for each, with the undo's command line.
void show_unfinished_runs(const std::vector<std::filesystem::path>& records);

}  // namespace installer
