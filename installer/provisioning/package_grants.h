// Everything one installed package asks for that adb can give.
#pragma once

#include <string>
#include <string_view>

namespace installer {

void grant_permissions_for_package(const std::string& pkg);
void grant_appops_auto(const std::string& pkg, std::string_view dumpsys_output);

}  // namespace installer
