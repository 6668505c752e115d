// The full provisioning pass (menu entry 3).
#pragma once

namespace installer {

void grant_permissions_all();
bool grant_permissions_for_installed_apps();

// Global device_provisioned = 1 and geely_device_provisioned = 1 (outcomes are
// not checked, nothing is printed).
void write_device_provisioned_flags();

}  // namespace installer
