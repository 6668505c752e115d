#include "installer/workflows/menu.h"

#include <string>
#include <string_view>
#include <vector>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/unit_choice.h"
#include "installer/provisioning/full_pass.h"
#include "installer/text.h"
#include "installer/workflows/deploy.h"
#include "installer/workflows/sideload.h"
#include "installer/actions/unit_action.h"

namespace installer {

namespace {

// One menu choice; the action answers whether the menu goes on.
struct MenuEntry {
    std::string_view choice;
    bool (*action)(UnitSession& session);
};

// The record of an action started from the menu's entry: its advice names menu entries.
ActionRecord from_menu(std::string_view entry) {
    ActionRecord record;
    record.in_menu = true;
    record.menu_entry = std::string(entry);
    return record;
}

bool quit(UnitSession&) {
    print_line("Выход.");
    return false;
}

// The workflows' own results show only in what they print (and in their
// reports).
constexpr MenuEntry MENU_ENTRIES[] = {
    {"0", [](UnitSession& session) { check_adb_connection(session); return true; }},
    {"1", [](UnitSession& session) { run_unit_action(session, {"deploy", install_pellaro}, nullptr, from_menu("1")); return true; }},
    {"2", [](UnitSession& session) {
         run_unit_action(session, {"sideload", install_other_apks, false}, nullptr, from_menu("2"));
         return true;
     }},
    {"3", [](UnitSession& session) {
         run_unit_action(session, {"provision", provision_unit}, nullptr, from_menu("3"));
         return true;
     }},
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

// Devices that cannot be used, each with what to do about it.
void print_unusable_devices(const std::vector<AttachedDevice>& devices) {
    for (const auto& device : devices) {
        const std::string advice = device_state_advice(device);
        if (advice.empty()) continue;
        print_line("⚠️ " + describe_device(device) + ": " + advice);
    }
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

bool check_adb_connection(UnitSession& session) {
    print_line("\nПроверка подключения к авто (ADB)...");
    const auto listed = run_adb_command(session, {"devices", "-l"});
    const std::vector<AttachedDevice> devices =
        listed && listed->exit_status == 0 ? parse_attached_devices(listed->stdout_text) : std::vector<AttachedDevice>{};
    print_unusable_devices(devices);
    std::optional<std::string> serial;
    try {
        serial = choose_unit(session, devices);
    } catch (const UnitChoiceDeclined&) {
        return false;
    }
    if (serial) {
        print_line("✅ Устройство подключено: " + *serial);
        print_trimmed_output(listed);
        return true;
    }
    if (!devices.empty()) {
        // Each listed unit was named above with what to do about it.
        print_line("❌ Ни одно подключённое ГУ не готово к работе: сделайте то, что сказано выше, и проверьте "
                   "снова (пункт 0 меню).");
        return false;
    }
    print_line("❌ Устройство не найдено. Проверьте USB/Wi-Fi debugging и `adb devices`.");
    print_trimmed_output(run_adb_command(session, {"devices"}));
    return false;
}

int install_corvane_main(UnitSession& session) {
    for (;;) {
        print_menu();
        // End of input and an interrupt at this prompt leave through the
        // console runner (exit code 130).
        const std::string choice = text::utf8_lower(text::trim(prompt_line("Ваш выбор: ")));
        bool handled = false;
        for (const auto& entry : MENU_ENTRIES) {
            if (entry.choice != choice) continue;
            handled = true;
            if (!entry.action(session)) return 0;
            break;
        }
        if (!handled) print_line("Неверный выбор.");
    }
}

}  // namespace installer
