// This folder holds the reads that change nothing on the unit: the status
// (here), the probe of every kind of answer the program relies on, its
// verdict, the PC's own rows, and captures of the unit's answers for the
// developers. Nothing here writes to the unit, in any mode.
//
// What matters on the unit for the suite, read without changing anything: the
// suite's versions against the kit's APKs, the overlay service, the listener,
// the Wi-Fi policy, the key app-ops and the provisioned flags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/common.h"
#include "installer/device/appop_mode.h"
#include "installer/device/unit_choice.h"
#include "installer/device/unit_session.h"
#include "installer/inspect/readiness.h"
#include "installer/actions/several_units.h"
#include "installer/actions/unit_action.h"

namespace installer {

// Reads the status; none when no unit is attached (reported).
std::optional<UnitStatus> read_unit_status(UnitSession& session);

// Pure: why the unit is not ready for use, each with what to do (the reasons
// of judge_readiness); empty when it is ready.
std::vector<UnitProblem> not_ready_reasons(const UnitStatus& status);

// One unit asked for: as adb lists it, what was read and, computed once from
// those, why it is not ready (what the document and every console line show).
struct UnitStatusEntry {
    std::string serial;
    std::string adb_state;  // "device", "offline", ...; empty when adb does not list it
    std::string model;
    std::optional<UnitStatus> status;  // none: not read
    std::vector<UnitProblem> not_ready;
    Readiness readiness = Readiness::not_ready;  // the verdict; a unit not read is not ready
};

// Pure: the entry with its reasons: those of the status read, or why it was
// not read (adb's state, else the transcript).
UnitStatusEntry status_entry(const AttachedDevice& unit, std::optional<UnitStatus> status);

// Pure: the status as the console shows it (values in words), then the verdict.
std::vector<std::string> status_lines(const UnitStatusEntry& entry);

// Pure: "✅ готово к работе", else the verdict's head ("⚠️ нужно
// вмешательство:" for a unit that works but needs a hand, "❌ не готово:")
// and a line per reason with what to do.
std::vector<std::string> verdict_lines(Readiness readiness, const std::vector<UnitProblem>& reasons);

// Pure: the --status --json document, the same shape for any number of units:
// {"schema_version", "program_version", "action": "status", "generated_at",
// "units": [{"serial", "adb_state", "model", "read", "ready", "not_ready",
// "status"}]}; "not_ready" holds each reason as the console shows it.
std::string status_document_json(const std::vector<UnitStatusEntry>& units, const std::string& generated_at);

// The --status run: one action (transcript and report) that prints the status
// and the verdict, or with `json` writes only the status document to standard
// output. True when the unit was read (ready or not).
bool run_status(UnitSession& session, bool json);

// The ending of a deployment or a provisioning pass that did its work: the
// unit's status read and judged by judge_readiness, "✅ {done}" when it is
// ready, else why not and what to do (ending_lines); each reason goes to the
// report's warnings, and a unit that needs a hand sets record.needs_hand.
// False when the unit is not ready or its status was not read. A planned
// action changes nothing, so it ends with "✅ {done}" as planned.
bool end_with_readiness(UnitSession& session, ActionRecord& record, const std::string& done);

// The status as an action of its own (station mode): the status read and
// shown in the unit's transcript, the step "status".
UnitAction status_action();

// The --status run on several units at once: every unit asked for (usable or
// not, as units_to_run gives them), the table of outcomes, then each unit's
// status and verdict under its serial (or, with `json`, the status document
// on standard output). True when every unit was read.
bool run_status_on_units(const UnitSession& base, const std::vector<AttachedDevice>& units, bool json);

}  // namespace installer
