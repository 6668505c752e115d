// Menu entry 1: the suite deployment sequence.
#pragma once

namespace installer {

bool install_pellaro();

}  // namespace installer
