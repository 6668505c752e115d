#include "installer/workflows/deploy.h"

#include <chrono>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/workflows/post_install.h"
#include "installer/workflows/suite_install.h"
#include "platform/interrupt.h"

namespace installer {

bool install_pellaro() {
    if (!check_device_connected()) {
        print_line("❌ Нет подключения к ГУ.");
        return false;
    }
    print_line("✅ Устройство: " + get_device_serial().value_or(""));
    print_line("\n🚀 Установка Pellaro...");

    uninstall_legacy_packages();
    if (!install_all_apks()) return false;
    grant_permissions_all();
    // Without the overlay service the suite cannot draw on the unit; starting
    // it would only hide the problem.
    if (!ensure_corvane_floating_overlay_access()) return false;

    enable_developer_mode();
    enable_wifi();
    restart_launcher();
    // The launcher needs a moment to come back before the suite starts over it.
    platform::sleep_interruptible(std::chrono::seconds(3));
    start_corvane();

    print_line("\n✅ Pellaro установлен и настроен.");
    return true;
}

}  // namespace installer
