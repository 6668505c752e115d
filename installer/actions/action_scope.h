// The length of one action on one unit. The scope puts the action's
// transcript and its mode's gate in front of the unit session when it is made
// and takes them away when it goes, however the action ends; it writes the
// transcript to its file as the action goes and the report beside it at the
// end, on every way out (a finished workflow, a unit that left, Ctrl+C, the
// end of input, and an error of the program itself).
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "installer/action.h"
#include "installer/actions/run_record_file.h"
#include "installer/actions/run_report.h"
#include "installer/changes/plan_mode.h"
#include "installer/changes/write_record.h"
#include "installer/console_io.h"
#include "installer/device/transcript.h"
#include "installer/device/unit_session.h"

namespace installer {

// The suite's packages as the unit has them now (installed version or none each).
std::vector<std::pair<std::string, std::optional<VersionInfo>>> read_suite_versions(UnitSession& session);

class ActionScope {
public:
    // `record` is the action's own and outlives the scope. The log folder is
    // chosen (and a folder that refuses files said) before anything reaches the unit.
    ActionScope(UnitSession& session, const UnitAction& action, ActionRecord& record);
    // The gate, the transcript, the kept answers and the action's own flags
    // leave the session; a scope that was neither finished nor cancelled
    // finishes first.
    ~ActionScope();
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

    RunReport& report() { return report_; }

    // No log folder takes files and the technician at the menu chose not to
    // go on without undo: the action must end before it reaches the unit.
    bool declined_without_logs() const { return declined_without_logs_; }

    // The writes recorded so far (none in a plan).
    const std::vector<RecordedWrite>& writes() const;
    // Each value the writes changed, read again as the action left them.
    void read_changed_values();
    // Reads them again only when writes came after the last reading.
    void read_changed_values_if_new();

    // The mode stops standing in front of the unit: what is read from now on
    // is the unit as it is (the reads of what the action left).
    void lift_gate();

    // The transcript takes its final name when the unit is chosen, and a
    // recorded action's record is made beside it.
    void name_transcript();

    // The record of this action's writes on disk, once it is made.
    std::optional<std::filesystem::path> record_file() const;

    // After Ctrl+C: the suite's versions and the changed values read again in
    // a few seconds each (a second Ctrl+C, or a unit that does not answer,
    // leaves them out).
    void read_after_interrupt();

    // The action ended by an error of the program itself (what it said; none
    // when it said nothing): the report and the transcript say so.
    void note_internal_error(const std::optional<std::string>& what);

    // Writes the transcript and the report and prints where they are.
    void finish();
    // Nothing was done on any unit: no transcript, no report.
    void cancel();

private:
    // Takes a name of the folder for the action's files (its transcript
    // made there at once, empty): STEM.log, else STEM-2.log, ...
    std::optional<std::string> reserve_stem(const std::string& stem) const;
    void open_record();

    UnitSession& session_;
    const UnitAction& action_;
    ActionRecord& record_;
    // The console copy of the action.
    Transcript transcript_;
    // What the action's mode keeps while it runs: the record of its writes, or its plan.
    std::variant<WriteRecorder, Planner> keep_;
    ConsoleTeeScope tee_;
    RunReport report_;
    std::tm started_{};                               // for the file names
    std::chrono::steady_clock::time_point start_;     // for the duration
    std::optional<std::filesystem::path> folder_;     // the log folder; none when none takes files
    std::string stem_;                                // the name the action's files have now, without extension
    RunRecordFile run_record_;
    std::size_t writes_read_ = 0;                     // how many writes the last reading of changed values saw
    bool ended_ = false;
    bool declined_without_logs_ = false;
};

}  // namespace installer
