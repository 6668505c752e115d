// This folder holds the menu (here) and the workflows behind its entries:
// the deployment, the suite install, the post-install actions and the
// side-load. What an action leaves behind is in actions/, what it changes in
// changes/.
//
// The interactive menu: the installer's main loop.
#pragma once

#include "installer/device/unit_session.h"

namespace installer {

void print_menu();
bool check_adb_connection(UnitSession& session);
// main() of install_corvane: runs the menu until the technician quits (returns 0).
int install_corvane_main(UnitSession& session);

}  // namespace installer
