// Menu entry 1: the suite deployment sequence.
#pragma once

#include "installer/device/unit_session.h"

namespace installer {

bool install_pellaro(UnitSession& session, ActionRecord& record);

}  // namespace installer
