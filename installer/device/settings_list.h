// Reading a namespace's settings list ("settings list NS"): one "NAME=VALUE"
// a line, so a value with a line break or with blanks at its end cannot be
// read back whole from it.
#pragma once

#include <string_view>

namespace installer {

// Pure: whether the list may show the setting's value cut: the line after its
// own is no "NAME=VALUE" line (the value holds a line break) or its value ends
// in a blank. Such a value is read alone ("settings get NS NAME").
bool setting_cut_in_list(std::string_view listed, std::string_view name);

}  // namespace installer
