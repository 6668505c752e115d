// The JSON summary of one action on one unit, written beside its transcript:
// the unit, the suite's versions before and after, each step with its result,
// the grants done and failed, the duration and the overall result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/action.h"
#include "installer/changes/change_log.h"
#include "installer/changes/plan_mode.h"
#include "installer/common.h"
#include "installer/device/unit_session.h"

namespace installer {

// A grant the unit refused: the package, the permission or "appops OP", and
// the reason shown.
struct GrantFailure {
    std::string package;
    std::string grant;
    std::string reason;
    int count = 1;          // identical ones of one cause, listed once
    std::string cost = {};  // what a refusal of the build costs (see lacking_cost); empty for the others
};

// How an action ended.
enum class RunResult {
    success,
    failure,
    unit_lost,    // the unit left the bus during the action
    interrupted,  // Ctrl+C, or the end of the technician's input
    cancelled,    // no unit was chosen: nothing was done
    needs_attention,  // done, but the unit it left needs a hand before use
};

// "success", "failure", "unit lost", "interrupted", "cancelled", "needs attention": as the reports name it.
std::string_view result_name(RunResult result);

struct RunReport {
    std::string action;                 // "deploy", "sideload", "provision", "status"
    std::string serial;
    std::string adb_state;              // as adb lists the unit, when it could not be used; else empty
    std::string model;
    std::string android_release;
    std::string sdk;
    std::string started_at;             // ISO 8601 local time with offset, "2026-12-16T03:41:07+03:00"
    // Who the unit is, read at the start of an action that writes (empty
    // fields otherwise): the report's `unit.identity`, which an undo checks.
    UnitIdentity identity;
    double duration_seconds = 0;
    // (package, installed version or none) of the suite's packages
    std::vector<std::pair<std::string, std::optional<VersionInfo>>> suite_before;
    std::vector<std::pair<std::string, std::optional<VersionInfo>>> suite_after;
    std::vector<StepOutcome> steps;
    std::vector<std::string> warnings;  // what the run left as it found and why (a newer app kept, ...)
    std::vector<CapabilityCheck> capabilities;  // what a probe found
    bool probe = false;                         // the report is a probe's: it carries their table
    std::vector<RecordedWrite> writes;          // every recorded write in order, with the value it replaced
    std::vector<ChangedValue> changed;          // each changed value before the run and as the run left it
    std::optional<ActionPlan> plan;             // what a planned action would do (--plan)
    std::optional<RunResult> result;    // none until the action has ended
    std::string transcript;             // path of the transcript, empty when none was written
    // What ended the action when none of its steps did (an error of the
    // program itself, with what it said); empty when the action ended on its own.
    std::string ended_by;
    // The ending the program was told (platform::ending_name: "interrupt",
    // "terminate", "hang-up", ...) when one stopped the action; none otherwise.
    std::optional<std::string> ending;
    std::optional<RebootFindings> reboot;  // the check after a restart (--reboot-check); none: not asked for
};

// The writes' tally (see tally_writes) and the refused ones, as the report
// lists them: expected refusals, failures and what the build lacks apart, each
// with the unit's reason. Identical failures (package, write and reason) are
// one entry with their count; the build's refusals of one write and reason
// are one entry whatever the package (empty when they are several) and the
// user the form names.
struct GrantOutcomes {
    WriteTally tally;
    std::vector<GrantFailure> refusals;
    std::vector<GrantFailure> failures;
    std::vector<GrantFailure> lacking;
};
GrantOutcomes grant_outcomes(const std::vector<RecordedWrite>& writes);

// "   ✗ не выполнено: P WRITE — REASON (×N) → COST", as the console lists them.
std::string grant_failure_line(const GrantFailure& failure);

// "выполнено 87, ожидаемых отказов 203, ошибок 0" (", без ответа N" when some got
// none, ", не поддержано сборкой N" when the build lacked what some asked for).
std::string tally_text(const WriteTally& tally);

// How a warning of the report begins that says why the unit the action left
// is not ready for use.
inline constexpr std::string_view NOT_READY_WARNING = "ГУ не готово к работе: ";

// Why the action did not succeed, in one line naming the step and what to do:
// the first failed step's error, else what its result says; empty on success.
std::string failure_reason(const RunReport& report);

// The version of the documents the program writes (reports, --json output):
// raised when a member changes meaning or goes; new members keep it.
inline constexpr int REPORT_SCHEMA_VERSION = 1;

// The report as a JSON object (the members of the report file, in order).
nlohmann::ordered_json report_object(const RunReport& report);

// The report as indented JSON text (UTF-8, non-ASCII written as itself).
std::string report_json(const RunReport& report);

// What --json prints for an action (deploy, sideload, provision) on one unit
// or several: one document, the units' reports in "units".
std::string action_document_json(const std::string& action, const std::vector<RunReport>& reports);

}  // namespace installer
