// Who holds a content-provider authority on the unit, and the conflict report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

std::optional<std::string> provider_owner_from_output(std::string_view output);
// Pure reader of `dumpsys package providers` for the holder of one authority.
std::optional<std::string> provider_owner_from_providers_dump(std::string_view dump,
                                                              std::string_view authority);
// The unit's routes to an authority's holder, in the order they are tried: two
// package manager commands only some vendor builds have, then the providers
// report every Android prints (its last entry).
std::vector<std::vector<std::string>> provider_owner_commands(const std::string& authority);
std::optional<std::string> resolve_content_provider_owner(UnitSession& session, const std::string& authority);
// The conflict report; its ERROR line is the failure of the action `record` keeps (none: shown only).
void print_appstore_provider_conflict(const std::optional<std::string>& owner, ActionRecord* record = nullptr);

}  // namespace installer
