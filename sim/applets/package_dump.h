// The text of "dumpsys package", in the layout of an Android 10/11 unit.
#pragma once

#include <string>
#include <vector>

#include "sim/applets/unit_state.h"

namespace headunit_applets {

// The report for the named packages (every package when `names` is empty).
// A name the unit does not know gets the unit's "Unable to find package" lines.
// Services show in the resolver table only, as Android 9-12 print them
// (ComponentResolver / IntentResolver.dumpMap); with `service_records` a
// "Service [P/.Cls]:" record per service follows, as some vendor builds print.
std::string dump_packages(const UnitState& state, const std::vector<std::string>& names,
                          bool service_records = false);

// "dumpsys package providers": registered providers and their authorities.
std::string dump_providers(const UnitState& state);

// A stable stand-in for a Java identity hash code (lower-case hex).
std::string identity_hash(const std::string& seed);

}  // namespace headunit_applets
