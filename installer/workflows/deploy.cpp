#include "installer/workflows/deploy.h"

#include <string>
#include <vector>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/workflows/post_install.h"
#include "installer/text.h"
#include "installer/workflows/suite_install.h"
#include "platform/interrupt.h"

namespace installer {

bool install_pellaro(UnitSession& session) {
    if (!note_step(session, "unit", check_device_connected(session))) {
        print_line("❌ Нет подключения к ГУ.");
        return false;
    }
    print_line("✅ Устройство: " + get_device_serial(session).value_or(""));
    print_line("\n🚀 Установка Pellaro...");

    uninstall_legacy_packages(session);
    if (!note_step(session, "suite_install", install_all_apks(session))) return false;
    std::vector<std::string> failed;
    if (!note_step(session, "provisioning", grant_permissions_all(session))) {
        failed.push_back("выдача прав (не найдено пользовательских пакетов)");
    }
    // Without the overlay service the suite cannot draw on the unit; starting
    // it would only hide the problem.
    if (!note_step(session, "overlay_access", ensure_corvane_floating_overlay_access(session))) return false;

    enable_developer_mode(session);
    if (!note_step(session, "wifi", enable_wifi(session))) failed.push_back("Wi-Fi");
    if (!note_step(session, "launcher", restart_launcher(session))) failed.push_back("перезапуск лаунчера");
    // The launcher needs a moment to come back before the suite starts over it.
    platform::sleep_interruptible(session.timing.before_start);
    if (!note_step(session, "start", start_corvane(session))) failed.push_back("запуск Corvane");

    // Success is claimed only when every step succeeded.
    if (!failed.empty()) {
        print_line("\n⚠️ Pellaro установлен, но не всё получилось: " + text::join(failed, ", ") + ".");
        return false;
    }
    print_line("\n✅ Pellaro установлен и настроен.");
    return true;
}

}  // namespace installer
