// Putting back what a run changed: the values its report lists as changed
// are written back where the unit still holds them as the run left them; a
// value someone changed since is left alone and listed. Installs are not
// undone. The undo is an action of its own with its own report, so an undo
// can be undone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/changes/change_log.h"
#include "installer/device/unit_session.h"
#include "installer/action.h"

namespace installer {

// What a report says its run changed.
struct UndoSource {
    std::string file;    // the report's path, as shown
    std::string serial;  // the unit the run worked on
    std::string action;
    UnitIdentity unit;   // the run's unit as its report recorded it
    // The report holds the identity its run read at its start (its
    // `unit.identity`); false: an older report, which names the unit by its
    // serial, the model adb lists, its release and SDK level.
    bool identity_recorded = false;
    // Each value's `written` says whether the report's writes hold a write to it.
    std::vector<ChangedValue> values;
    std::vector<std::string> installed;  // packages the run installed (none before, some after)
};

// Reads a report's text; throws std::runtime_error naming what is missing or
// why the report cannot be undone (a plan's report: a plan changed nothing).
UndoSource parse_undo_source(std::string_view report_text, std::string file);

// Pure: what tells the unit now from the one the report recorded, each named
// ("ro.serialno: в отчёте A, сейчас B"), its serial number first: a field
// both name differently; with `proof_needed` (the unit is reached under
// another serial than the report's) also its serial number, release or SDK
// level unknown on either side, and its model or fingerprint not the
// recorded one where the report names them. Empty: the same unit.
std::vector<std::string> identity_differences(const UnitIdentity& recorded, const UnitIdentity& now, bool proof_needed);

// Pure: whether the unit now is the one the report recorded, reached under
// another serial (no difference that needs proof).
bool same_unit(const UnitIdentity& recorded, const UnitIdentity& now);

struct UndoStep {
    ChangedValue value;
    std::optional<std::string> now;  // the value on the unit now; none when it could not be read
    // "restore": still as the run left it (read at its end, or as its writes
    // gave it), the first value goes back; "changed since": someone changed
    // it after the run, left alone; "as before": already back at the first
    // value; "unknown": a value the run could not read before its write;
    // "unreadable": its value now could not be read; "not written": the
    // report holds no write to it (a report edited by hand), never put back;
    // "not a namespace": a setting outside global, secure and system, never
    // put back; "gone with app": its package was removed since the run.
    std::string move;
};

// Pure: what undo does with each value (in the reverse order of the run's
// writes), given the values now (in the order of `values`) and the packages
// the unit no longer has.
std::vector<UndoStep> plan_undo(const std::vector<ChangedValue>& values,
                                const std::vector<std::optional<std::string>>& now,
                                const std::vector<std::string>& removed_packages = {});

// Pure: whether undo may read and write the value at all (a recorded write to
// it, a namespace of the settings service).
bool may_put_back(const ChangedValue& value);

// What an undo did with the report's values (its plan: would do): put back,
// written back but not kept by the unit, found already as before, left as they are.
struct UndoCounts {
    int restored = 0;
    int not_restored = 0;
    int as_before = 0;
    int kept = 0;
};

// Pure: the undo's closing line: "   Итог: возвращено 88." after an undo,
// "   Итог: вернуть 88." in its plan, "   Итог: возвращать нечего — уже как
// было: 88." when every value is back already; a count of none is left out.
std::string undo_summary(const UndoCounts& counts, bool plan_only);

// Pure: the undo's opening line, naming the unit it acts on (its serial, with
// its model when known) and the report it goes by.
std::string undo_header(const UndoSource& source, const std::string& serial, const std::string& model, bool plan_only);

// The undo action ("undo"); with `plan_only` it shows what it would do and writes nothing.
UnitAction undo_action(UndoSource source, bool plan_only);

}  // namespace installer
