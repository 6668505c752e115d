// The package report ("dumpsys package P"); the first line names the package.
#include "fuzz/fuzz_input.h"
#include "installer/device/package_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [package, report] = fuzz::split_first_line(fuzz::as_text(data, size));
    installer::parse_installed_version_info(package, report);
    installer::parse_requested_permissions(report);
    installer::parse_install_granted_permissions(report);
    installer::parse_declared_services(package, report, installer::ACCESSIBILITY_SERVICE_INTERFACE);
    installer::parse_declared_services(package, report, installer::NOTIFICATION_LISTENER_INTERFACE);
    installer::_canonical_component(report.substr(0, 256));
    return 0;
}
