// The probe: every kind of read the program relies on, run on the unit with
// the suite's own names, each answer judged by the reader that would take it,
// a table per capability and a verdict. It changes nothing on the unit; the
// answers can be written to a capture file that a technician sends home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/device/unit_session.h"
#include "installer/actions/several_units.h"
#include "installer/actions/unit_action.h"

namespace installer {

// The probe on the session's unit: prints the table and the verdict, notes the
// capabilities in the session (for the report) and, with `capture_file`,
// writes every probe command's answer there. True when a deployment is
// expected to succeed.
bool probe_unit(UnitSession& session, ActionRecord& record, const std::optional<std::filesystem::path>& capture_file);

// The --probe action ("probe"): its report holds the capability table.
UnitAction probe_action(std::optional<std::filesystem::path> capture_file);

// Pure: what the probes of several units found that is not fine, shown after
// their table (where each unit has one line): every ⚠️ and ❌ row with the
// serial of its unit, the PC's rows once (every unit's probe sees the same
// PC); empty when every row is ✅.
std::vector<std::string> probe_findings(const std::vector<UnitOutcome>& outcomes);

// The capture file of one unit among several: FILE with "_SERIAL" before its
// extension (the serial as log file names write it).
std::filesystem::path capture_file_for_unit(const std::filesystem::path& file, const std::string& serial);

}  // namespace installer
