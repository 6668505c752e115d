// The pure judgement of a probe's answers: per capability, a row whose rule
// says whether a deployment can rely on it (✅), works around it (⚠️) or will
// fail (❌), why, and what the deployment will do about it. What the probe
// asks is the command list's (probe_commands.h); whether each answer reads
// right is the readers' (answer_readers.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/inspect/answer_readers.h"
#include "installer/inspect/capture.h"
#include "installer/inspect/probe_commands.h"

namespace installer {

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
std::string mark_symbol(CapabilityMark mark);

}  // namespace installer
