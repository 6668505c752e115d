// The interactive menu: the installer's main loop.
#pragma once

namespace installer {

void print_menu();
bool check_adb_connection();
// main() of install_corvane: runs the menu until the technician quits (returns 0).
int install_corvane_main();

}  // namespace installer
