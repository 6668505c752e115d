// The full provisioning pass (menu entry 3).
#pragma once

namespace installer {

void grant_permissions_all();
bool grant_permissions_for_installed_apps();

}  // namespace installer
