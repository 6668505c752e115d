// The text of "dumpsys package", in the layout of an Android 10/11 unit.
#pragma once

#include <string>
#include <vector>

#include "sim/applets/unit_state.h"

namespace headunit_applets {

// The report for the named packages (every package when `names` is empty).
// A name the unit does not know gets the unit's "Unable to find package" lines.
// Services show in the resolver table only, as Android 9-12 print them
// (ComponentResolver / IntentResolver.dumpMap); `service_records` adds a
// "Service [P/.Cls]:" record per service after the tables, or prints those
// records instead of the service resolver table, as some vendor builds do.
std::string dump_packages(const UnitState& state, const std::vector<std::string>& names,
                          ServiceRecords service_records = ServiceRecords::none);

// "dumpsys package providers": registered providers and their authorities.
std::string dump_providers(const UnitState& state);

// A stable stand-in for a Java identity hash code (lower-case hex).
std::string identity_hash(const std::string& seed);

}  // namespace headunit_applets
