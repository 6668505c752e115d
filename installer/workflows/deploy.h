// Menu entries 1 and 3: the suite deployment sequence, and the provisioning
// pass on the apps installed; each ends with the readiness of the unit it left.
#pragma once

#include "installer/device/unit_session.h"

namespace installer {

bool install_pellaro(UnitSession& session, ActionRecord& record);

// The provisioning pass (grant_permissions_for_installed_apps), then the
// readiness of the unit when the pass did its work.
bool provision_unit(UnitSession& session, ActionRecord& record);

}  // namespace installer
