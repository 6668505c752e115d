// The full provisioning pass (menu entry 3).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

// False when the unit listed no user packages (nothing was provisioned).
bool grant_permissions_all(UnitSession& session, ActionRecord& record);
bool grant_permissions_for_installed_apps(UnitSession& session, ActionRecord& record);

// Every setting a provisioning pass may write, as (namespace, name), in the
// order the pass writes them.
std::vector<std::pair<std::string, std::string>> settings_written_by_pass();

// Global device_provisioned = 1 and geely_device_provisioned = 1 (outcomes are
// not checked, nothing is printed).
void write_device_provisioned_flags(UnitSession& session);

}  // namespace installer
