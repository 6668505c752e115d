// One action on one unit (a menu entry, a run without the menu, a plan, an
// undo): what it is called, the workflow it runs, the mode it runs in, and the
// record it keeps of itself as it goes (its steps, the failure of the
// current step, its warnings and what a probe found). How the action reaches
// the unit is the unit session's (installer/device/unit_session.h); what its
// writes changed is the change record's (installer/changes/).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/action_steps.h"
#include "installer/reboot_findings.h"

namespace installer {

class ProgressLine;

struct UnitSession;

// How the action treats the commands it sends to the unit.
enum class ActionMode {
    run,     // every command reaches the unit as sent, nothing is recorded
    record,  // every command reaches the unit; each write is recorded with the value it replaced
    plan,    // reads reach the unit; every other command is held back and written into the plan
};

// Why a step failed, as the code that found it knows it.
enum class FailureKind {
    unit_absent,           // no ready unit to work on
    apk_missing,           // the kit has no such APK
    apk_damaged,           // the file is not a whole APK
    install_conflict,      // a version or signature conflict, or the deletion it needs declined
    install_failed,        // the package manager refused the APK for another reason
    push_failed,           // the APK did not reach the unit
    removal_failed,        // a package could not be removed
    provider_conflict,     // another package holds the suite's content provider
    timed_out,             // a command ran past its time limit
    command_too_long,      // a command longer than adb carries to the unit
    wifi_not_enabled,
    launcher_not_started,
    app_not_started,
    unit_not_ready,        // a probe's check found the unit unfit for a deployment
    unit_busy,             // another program works on the unit
    undo_incomplete,       // an undo left a value as it is or the unit did not keep it
    logs_unwritable,       // no log folder takes files and the technician chose not to go on without undo
    cut,                   // the action ended under the step (the unit left, Ctrl+C, the end of input)
    overlay_service_missing,  // the installed main app has no overlay service (a version not from the kit)
    overlay_not_kept,         // the unit switched accessibility off again after the write
    unit_unusable,            // adb lists units, none in a state to be worked on (its line says what to do)
};

// A failure as it is shown and reported: the console's failure line, and the
// tool's or the unit's own words on the lines below it (the package manager's
// reason, the paths looked at).
struct StepFailure {
    FailureKind kind;
    std::string what;
    std::string detail = {};
};

// The failure in one line, as a failed step's error begins: its line, and,
// when the line ends in ":" (it introduces what follows), the next line of the
// detail (and so on while the text still ends in ":").
std::string failure_line(const StepFailure& failure);

// Where the technician is: the advice names the menu's entries or the
// options (and the kit's own adb) of a run without the menu.
enum class Place { menu, options };

// The kit's own adb as a technician would type it (Windows has no adb on its
// search path): the path --self-check prints, quoted; "adb" when none is named.
std::string adb_command(const std::filesystem::path& kit_adb);

// What to do after the step failed: chosen by what failed (none: the step
// failed without a failure of its own) and where the technician is.
// Outside the menu the kit's own adb is named (`kit_adb`; empty: "adb").
// Empty for a failure whose own line says what to do (a damaged APK, a unit
// adb lists in a state it cannot be worked on).
std::string step_remedy(const Step& step, std::optional<FailureKind> failure, Place place,
                        const std::filesystem::path& kit_adb = {});

// What the technician repeats to run the action again: the menu's entry
// ("пункт 1 меню") or the option of the run without the menu ("--deploy",
// "--deploy --plan" for a plan of it). `action` is its name in the reports.
std::string rerun_words(std::string_view action, std::string_view menu_entry, bool in_menu);

// One step of a workflow and whether it succeeded, for the run's report.
struct StepOutcome {
    std::string step;
    bool ok = false;
    double duration_seconds = 0;  // from the end of the step before (or the action's start)
    std::string error;            // a failed step's one line: what failed and what to do
    std::string warning = {};     // a step that did its job another way: what and why (empty: none)
    bool cut = false;             // the action ended under the step, before it could finish
};

// One capability of the unit a deployment relies on, as a probe found it.
// How a capability stands, as a probe found it.
enum class CapabilityMark {
    ok,
    warning,  // the deployment works around it
    failure,  // the deployment will fail
};

// The mark's name in the run's report.
constexpr std::string_view mark_json_name(CapabilityMark mark) {
    switch (mark) {
        case CapabilityMark::ok: return "ok";
        case CapabilityMark::warning: return "warning";
        case CapabilityMark::failure: return "failure";
    }
    return "failure";
}

struct CapabilityCheck {
    std::string id;           // "package_versions", "appops", ...
    std::string title;        // as the console shows it
    CapabilityMark mark = CapabilityMark::ok;
    std::string reason;       // what the unit answered
    std::string consequence;  // what the deployment will do about it; empty when nothing
};

// What the current action has done so far, and who is told as it goes.
struct ActionRecord {
    std::vector<StepOutcome> steps;                        // in order
    std::chrono::steady_clock::time_point step_started{};  // when the current step began
    // The last failure shown during the current step: the step's error when it fails.
    std::optional<StepFailure> step_failure;
    // Warnings for the report (an installed version newer than the kit's that
    // was kept, ...), in order.
    std::vector<std::string> warnings;
    // The values the run changed whose value before it could not read (named
    // in a warning): an undo cannot put them back.
    std::vector<std::string> not_undoable;
    // The values the run changed that it could not read again after its
    // writes (named in a warning): an undo cannot tell whether they are as
    // the run left them.
    std::vector<std::string> not_read_back;
    // The current step's warning (see note_warning): its outcome carries it.
    std::string step_warning;
    // What a probe of the current action found, in order.
    std::vector<CapabilityCheck> capabilities;
    // The action runs from the menu: advice names its entries, not options.
    bool in_menu = false;
    // The menu's entry that started the action ("1"); empty outside the menu.
    std::string menu_entry;
    // The action's name in the reports ("deploy"), as its scope starts it.
    std::string action;
    // The step under way since it was begun (see begin_step); none between steps.
    std::optional<Step> current_step;
    // The action did its work, but the unit it left needs a hand before use
    // (the ending's readiness verdict; its reasons are among the warnings).
    bool needs_hand = false;
    // The kit's adb, which advice outside the menu names; empty: "adb".
    std::filesystem::path kit_adb;
    // Told what the unit is doing now (a step that starts, a pause), as the
    // console shows it; a unit run beside others shows it when it has been
    // silent a while. May be empty.
    std::function<void(const std::string&)> on_progress;
    // Told of each step as it ends (a unit run beside others shows it); may be empty.
    std::function<void(const StepOutcome&)> on_step;
    // The report's reads of what the action changed, for a workflow to make
    // where it waits anyway (a deployment's pause before the start, which
    // changes no value); empty when the mode records nothing.
    std::function<void()> closing_reads;
    // What the check after a restart of the unit found (--reboot-check); none: no such check ran.
    std::optional<RebootFindings> reboot;
    // The current step's progress line (see begin_step); none between steps.
    std::shared_ptr<ProgressLine> progress_line;
};

// The values the action changed that it could not read before its write
// (not_undoable) or after it (not_read_back), each once.
std::vector<std::string> unread_values(const ActionRecord& record);

// A workflow: true when it did what it is for.
using Workflow = std::function<bool(UnitSession&, ActionRecord&)>;

struct UnitAction {
    std::string name;  // in file names and the report: "deploy", ...
    Workflow workflow;
    // The workflow reads the suite's packages anyway (deploy, provision,
    // status): the report's suite versions come from those reads. A workflow
    // that does not (sideload) reads nothing for them, and its report's suite
    // versions are empty.
    bool reads_suite = true;
    // The action succeeds when the workflow does and none of its steps
    // failed; false: the workflow's answer alone decides (a plan, whose
    // steps' checks see the unit without the changes they check).
    bool steps_decide = true;
    // record: the writes are made and recorded; plan: nothing is changed.
    ActionMode mode = ActionMode::record;
    // The action sends no write to the unit (status, probe, an undo's plan):
    // it holds no claim on the unit and needs no log folder for an undo.
    bool only_reads = false;
    // The action is a probe: its report carries the table of what it found,
    // also when it found nothing (no unit).
    bool probes = false;
};

// The step starts: an ending of the action before it is noted notes it as
// cut. Its progress line runs until it is noted.
void begin_step(ActionRecord& record, const Step& step);

// The unit answered `answered` more writes of the current step (its progress line counts them).
void count_step_writes(ActionRecord& record, std::size_t answered);

// The action ended under its current step (`why`: "ГУ отключилось"):
// the step is noted as failed and cut, with the advice to run the action
// again. Nothing when no step is under way.
void note_cut_step(ActionRecord& record, const std::string& why);

// Notes a step of the current action and passes its success on; a failed
// step's error is the last failure shown during it, else what the step is,
// followed by what to do.
bool note_step(ActionRecord& record, const Step& step, bool ok);
// The same for the step of that report name ("undo", "install maps.apk").
bool note_step(ActionRecord& record, std::string_view step, bool ok);

// A warning of the current step: shown on the console ("⚠️ TEXT"), kept for
// the report, and carried by the step's outcome (a unit run beside others
// shows it on its board).
void note_warning(ActionRecord& record, const std::string& text);

// Shows the failure on the console (its line, then its detail) and keeps it
// as the current step's failure; none: it is shown only (no action runs).
void show_failure(ActionRecord* record, const StepFailure& failure);

// Keeps the failure as the current step's, for its error, without a line of
// its own (the step has shown what failed); none: nothing is kept.
void keep_failure(ActionRecord* record, StepFailure failure);

// Shows what the action is doing now on the console and tells on_progress;
// the step's progress line says it from then on.
void show_progress(ActionRecord& record, const std::string& line);

}  // namespace installer
