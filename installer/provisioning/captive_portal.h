// The summary line printed after the captive-portal probe settings are written.
#pragma once

#include <string>
#include <string_view>

namespace installer {

// "   • captive portal → " and the probe host, named by its service when it is
// a well-known one ("Yandex (РФ)" for the build's default host).
std::string captive_portal_line(std::string_view host);

}  // namespace installer
