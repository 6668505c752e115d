// What a restart does to the unit's state: the values the build puts back to
// their first-boot value on every boot (the trait "resets_on_boot"), and the
// processes that do not survive it.
#pragma once

#include <string>
#include <vector>

#include "sim/applets/unit_state.h"

namespace headunit_applets {

// Whether the text names a value the way the program's change record does:
// "secure KEY", "global KEY", "system KEY", "appops PKG OP", "PKG PERMISSION",
// "deviceidle whitelist PKG" or "property NAME" (a trailing " (пользователь N)"
// is allowed and ignored: the unit has one user).
bool is_boot_subject(const std::string& subject);

// Pure: the state after a restart: each subject back to its value in
// `first_boot` (a value the first boot did not have is unset, revoked or off
// the list), every started activity and killed process gone.
void restart_state(UnitState& state, const UnitState& first_boot, const std::vector<std::string>& resets_on_boot);

}  // namespace headunit_applets
