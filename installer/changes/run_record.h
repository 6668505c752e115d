// The record of a run on disk, written as the run goes: one JSON object a
// line. The first line names the run (its action, the unit as far as it was
// read, when it started, the program and its process); each write has a line
// before it is sent (its command and its value before) and one when its
// answer came back (or it was given up); the values as the run left them
// have a line when they were read; the last line says how the run ended. A
// record without its last line is a run that was killed (or lost its PC's
// power): what it holds is every write that was sent, which --undo puts back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/changes/change_log.h"
#include "installer/changes/undo.h"

namespace installer {

// The run a record is of, as its first line names it.
struct RunRecordHead {
    std::string action;
    std::string serial;
    std::string model;
    std::string android_release;
    std::string sdk;
    std::string started_at;  // ISO 8601 local time with offset
    std::string program_version;
    std::int64_t pid = 0;
    // Who the unit is as the run's start read it (see UnitIdentity): what an
    // undo of the record under another serial checks.
    std::string serialno = {};
    std::string product_model = {};
    std::string fingerprint = {};
};

// Each line's text, ending with its line break.
std::string record_head_line(const RunRecordHead& head);
std::string record_write_line(std::size_t index, const RecordedWrite& write);
std::string record_outcome_line(std::size_t index, const RecordedWrite& write);
// Each changed value as the run left it (its subject named by the first write to it).
std::string record_after_line(const std::vector<RecordedWrite>& writes, const std::vector<ChangedValue>& values);
// How the run ended: its result ("success", "interrupted", ...) and the
// ending that stopped it, if one did ("terminate", "hang-up", ...).
std::string record_end_line(std::string_view result, const std::optional<std::string>& ending);
// Added by a later undo that put the run back (`by`: the undo's transcript):
// the run is no longer named as unfinished.
std::string record_undone_line(std::string_view by);

// What a record's text says at a glance; none when its first line is not a record's head.
struct RunRecordSummary {
    RunRecordHead head;
    bool finished = false;  // its last line is there: the run ended by itself
    bool undone = false;    // an undo put it back since
    std::size_t writes = 0;
};
std::optional<RunRecordSummary> summarize_run_record(std::string_view text);

// Pure: the record as undo takes it: each value a write that was sent may
// have changed (one without an answer counts: it may have gone through),
// with its value before the first write and, when the run read it at its end,
// as it left it. A torn last line (a power cut while it was written) is left
// out. Throws std::runtime_error when the text is not a record.
UndoSource parse_run_record(std::string_view text, std::string file);

// The record's file name beside the transcript and the report: STEM.record.jsonl.
inline constexpr std::string_view RUN_RECORD_EXTENSION = ".record.jsonl";

}  // namespace installer
