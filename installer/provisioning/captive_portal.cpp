#include "installer/provisioning/captive_portal.h"

namespace installer {

namespace {

// The build's default probe host (CMake's PELLARO_CAPTIVE_PORTAL_HOST) and the
// name the technician knows it by.
constexpr std::string_view YANDEX_PROBE_HOST = "api.browser.yandex.ru";
constexpr std::string_view YANDEX_PROBE_NAME = "Yandex (РФ)";

}  // namespace

std::string captive_portal_line(std::string_view host) {
    const std::string_view shown = host == YANDEX_PROBE_HOST ? YANDEX_PROBE_NAME : host;
    return "   • captive portal → " + std::string(shown);
}

}  // namespace installer
