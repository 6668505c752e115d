// Bringing the unit into its working state after install and provisioning.
#pragma once

#include <optional>

#include "installer/common.h"

namespace installer {

void enable_developer_mode();
void enable_wifi();
void restart_launcher();
bool _am_start_ok(const std::optional<CommandResult>& result);
void start_corvane();

}  // namespace installer
