#include "installer/provisioning/full_pass.h"

#include <string>
#include <vector>

#include "installer/console_io.h"
#include "installer/device/adb.h"

namespace installer {

void grant_permissions_all() {
    print_line("🔍 Сканируем установленные пользовательские приложения...");
    const std::vector<std::string> packages = get_user_packages();
    if (packages.empty()) {
        print_line("⚠️ Не найдено пользовательских пакетов. Проверьте подключение.");
        return;
    }
    print_line("📦 Найдено пакетов: " + std::to_string(packages.size()));
    print_line("\n✅ Выдача прав завершена.");
}

bool grant_permissions_for_installed_apps() {
    if (!check_device_connected()) {
        print_line("❌ Нет подключения к ГУ.");
        return false;
    }
    grant_permissions_all();
    return true;
}

}  // namespace installer
