// The report's "reboot" section: what the check after a restart of the unit
// found (installer/reboot_findings.h), in the report file and in --json.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "installer/reboot_findings.h"

namespace installer {

// "ready", "needs attention", "not ready": as the reports name the verdict.
std::string_view verdict_name(RebootVerdict verdict);

// Pure: {"restarted", "back_seconds", "boot_seconds", "limit_seconds",
// "values": [{"subject", "before_reboot", "after_reboot", "reset"}], "reset":
// [the subjects reset], "verdict", "reasons"}; a time or value not known is null.
nlohmann::ordered_json reboot_section_json(const RebootFindings& findings);

}  // namespace installer
