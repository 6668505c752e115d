// What only the PC shows, for the probe: the console and how the program's
// text reaches it, whether the kit's folder takes the logs, where the tools
// are kept, the adb server the kit's adb runs, and the devices adb lists that
// cannot be used (with what to do about each).
#pragma once

#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

std::vector<CapabilityCheck> probe_pc(UnitSession& session);

}  // namespace installer
