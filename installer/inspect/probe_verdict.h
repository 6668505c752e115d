// What a probe asks a unit, and the pure judgement of its answers: which of
// the program's readers understand each answer, and per capability whether a
// deployment can rely on it (✅), works around it (⚠️) or will fail (❌).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/inspect/capture.h"
#include "installer/device/unit_session.h"

namespace installer {

// The read commands a probe runs first, each as run_adb_command takes it.
std::vector<std::vector<std::string>> probe_commands();

// The reads that depend on those answers: the package report of each
// package whose accessibility service or notification listener the unit has
// enabled (where the service readers can be checked), unless asked already.
std::vector<std::vector<std::string>> probe_followup_commands(const UnitCapture& capture);

// The words of the two reads a probe sends as one framed shell session.
std::vector<std::vector<std::string>> probe_session_reads();

// An answer none of the program's readers understands.
struct UnreadAnswer {
    std::string command;  // the words, joined by blanks
    std::string reader;   // the reader that was given it, or "no reader" for an unknown command
    std::string why;
};

// The name of the reader the answer to these words (as run_adb_command takes
// them) is checked by; empty when no reader takes them.
std::string reader_for_command(const std::vector<std::string>& words);

// Every command of the capture given to the reader the program gives it; the
// answers a reader did not recognise, and the commands no reader takes. A
// shell session fed a script is left to the session capability: a shell that
// cannot frame is a unit the program works with, one command per adb run.
std::vector<UnreadAnswer> unread_answers(const UnitCapture& capture);

// The capabilities, in a fixed order, judged from the capture alone.
std::vector<CapabilityCheck> assess_capture(const UnitCapture& capture);

// The installed version of a package as its package report in the capture
// shows it, read as an install reads it; none when the unit does not have it.
std::optional<VersionInfo> captured_installed_version(const UnitCapture& capture, const std::string& package);

// Whether the capture holds every read the capability row with this id is
// judged on (the framed session: a shell session fed a script). A capture from
// the field may be cut down to some of them; its other rows say "не спрошено".
bool capture_holds_capability(const UnitCapture& capture, const std::string& id);

// A deployment is expected to succeed: no capability failed.
bool deployment_expected(const std::vector<CapabilityCheck>& checks);

// "✅", "⚠️" or "❌".
std::string mark_symbol(const std::string& mark);

}  // namespace installer
