// Bringing the unit into its working state after install and provisioning.
#pragma once

#include <optional>

#include "installer/common.h"
#include "installer/device/start_answers.h"
#include "installer/device/unit_session.h"

namespace installer {

void enable_developer_mode(UnitSession& session);
bool enable_wifi(UnitSession& session, ActionRecord& record);
bool restart_launcher(UnitSession& session, ActionRecord& record);
// Wi-Fi on (false when neither switch took), the launcher back (false when the
// HOME start failed), the suite started (false when no start or fallback took).
bool start_corvane(UnitSession& session, ActionRecord& record);

}  // namespace installer
