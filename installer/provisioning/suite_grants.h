// The suite's extended grant sets: privileged permissions and app-ops for the
// main app, and the grants of the satellite packages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/device/adb_batch.h"
#include "installer/device/unit_session.h"
#include "installer/provisioning/main_app_grants.h"

namespace installer {

extern const std::vector<std::string> SATELLITE_PACKAGES;

// These queue their commands with the lines that follow them.
void apply_wifi_toolkit_pm_grants(CommandQueue& queue, const std::string& pkg);
void apply_corvane_appops_allow_max(CommandQueue& queue, const std::string& pkg);
// The state of one app-op in the answer to "appops get PKG OP": the first
// line that names the op, trimmed ("OP: allow; time=+1m2s ago"), else the
// mode parse_appop_mode reads ("default (default)" from "No operations.").
std::string appop_state_in_answer(std::string_view answer, std::string_view op);
void print_key_appops_status(CommandQueue& queue, const std::string& pkg, const std::vector<std::string>& ops);
void print_key_appops_status(UnitSession& session, const std::string& pkg, const std::vector<std::string>& ops);
bool grant_satellite_pkg(UnitSession& session, const std::string& pkg);

}  // namespace installer
