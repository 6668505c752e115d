// Component lists in secure settings: notification listeners and accessibility
// services, merged with what other apps already put there.
#pragma once

#include <string>
#include <vector>

namespace installer {

bool enable_notification_listener(const std::string& component);
void ensure_notification_listeners(const std::vector<std::string>& components);
bool ensure_corvane_floating_overlay_access();

}  // namespace installer
