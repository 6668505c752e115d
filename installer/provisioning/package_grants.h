// Everything one installed package asks for that adb can give.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/device/adb_batch.h"
#include "installer/device/unit_session.h"

namespace installer {

void grant_permissions_for_package(UnitSession& session, const std::string& pkg);
// Queues "appops set PKG OP allow" for each app-op the dump names (and the line for each).
void grant_appops_auto(CommandQueue& queue, const std::string& pkg, std::string_view dumpsys_output);

// App-op names mentioned by a package dump: from each line that mentions
// "appop", the first upper-case word (capitals and underscores, starting a
// word) directly followed by ":", or else an upper-case label of more than
// three characters before the line's first ":".
std::set<std::string> parse_appop_names(std::string_view dumpsys_output);

// The "✗" line for a permission the unit refused to grant, chosen by the
// unit's error text (already trimmed and lower-cased; empty when adb gave none).
std::string grant_failure_line(const std::string& permission, std::string_view error_text);
// The same for the unit's answer (none: adb gave none): the reason shown is the
// refusal's own line (refusal_reason), not its stack trace.
std::string grant_failure_line(const std::string& permission, const std::optional<CommandResult>& answer);

// Queues "appops set PKG OP allow" (its outcome is not checked).
void allow_appop(CommandQueue& queue, const std::string& pkg, const std::string& op);

// Queues the exemptions of the package from the unit's Doze and power
// restrictions (outcomes are not checked).
void add_to_idle_whitelists(CommandQueue& queue, const std::string& pkg);

// The package's declared notification listeners; for the main app the suite's
// media-session listener is added when the manifest does not declare it.
std::vector<std::string> notification_listeners_to_enable(UnitSession& session, const std::string& pkg);

}  // namespace installer
