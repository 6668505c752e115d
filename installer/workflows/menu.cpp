#include "installer/workflows/menu.h"

#include <string>
#include <string_view>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/provisioning/full_pass.h"
#include "installer/text.h"
#include "installer/workflows/deploy.h"
#include "installer/workflows/sideload.h"

namespace installer {

namespace {

// One menu choice; the action answers whether the menu goes on.
struct MenuEntry {
    std::string_view choice;
    bool (*action)();
};

bool quit() {
    print_line("Выход.");
    return false;
}

// The workflows' own results show only in what they print.
constexpr MenuEntry MENU_ENTRIES[] = {
    {"0", [] { check_adb_connection(); return true; }},
    {"1", [] { install_pellaro(); return true; }},
    {"2", [] { install_other_apks(); return true; }},
    {"3", [] { grant_permissions_for_installed_apps(); return true; }},
    {"q", quit},
    {"й", quit},
    {"exit", quit},
    {"quit", quit},
};

void print_trimmed_output(const std::optional<CommandResult>& result) {
    if (!result) return;
    const auto output = text::trim(result->stdout_text);
    if (!output.empty()) print_line(output);
}

}  // namespace

void print_menu() {
    print_line("");
    print_line(std::string(70, '='));
    print_line("      Pellaro deploy");
    print_line(std::string(70, '='));
    print_line("0. Проверить подключение к авто (ADB)");
    print_line("1. Установка Pellaro (компоненты + права)");
    print_line("2. Установка других APK из папки other_apks + права");
    print_line("3. Выдать права установленным приложениям");
    print_line("q. Выход");
    print_line(std::string(70, '-'));
}

bool check_adb_connection() {
    print_line("\nПроверка подключения к авто (ADB)...");
    if (const auto serial = get_device_serial()) {
        print_line("✅ Устройство подключено: " + *serial);
        print_trimmed_output(run_adb_command({"devices", "-l"}));
        return true;
    }
    print_line("❌ Устройство не найдено. Проверьте USB/Wi-Fi debugging и `adb devices`.");
    print_trimmed_output(run_adb_command({"devices"}));
    return false;
}

int install_corvane_main() {
    for (;;) {
        print_menu();
        // End of input and an interrupt at this prompt leave through the
        // console runner (exit code 130).
        const std::string choice = text::utf8_lower(text::trim(prompt_line("Ваш выбор: ")));
        bool handled = false;
        for (const auto& entry : MENU_ENTRIES) {
            if (entry.choice != choice) continue;
            handled = true;
            if (!entry.action()) return 0;
            break;
        }
        if (!handled) print_line("Неверный выбор.");
    }
}

}  // namespace installer
