/*
 * Reads adb's device list and settles which unit the session works with. parse_attached_devices
 * turns the text into entries, and from there only the state "device" makes an entry usable.
 * choose_unit writes the serial and model into the session, and ensure_unit_still_attached later
 * compares that serial with a fresh list. The last good answer from adb also stays in the session
 * as raw text, so print_no_unit can explain a failure without asking again.
 */
#include "installer/device/unit_choice.h"

#include <algorithm>

#include "installer/console_io.h"
#include "installer/device/adb_run.h"
#include "installer/text.h"

namespace installer {

namespace {

constexpr std::string_view NO_PERMISSIONS = "no permissions";

// Moves pos past the word it returns, so repeated calls walk along the line; an empty result means
// the line is used up. The view points into the caller's text.
std::string_view first_word(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && text::is_space(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !text::is_space(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

bool is_usable(const AttachedDevice& device) { return device.state == "device"; }

// The pointer leads into the caller's list and holds only while that list is alive and unchanged;
// null when the serial is not listed.
const AttachedDevice* find_device(const std::vector<AttachedDevice>& devices, const std::string& serial) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AttachedDevice& device) { return device.serial == serial; });
    return found == devices.end() ? nullptr : &*found;
}

std::size_t ask_for_number(const std::vector<const AttachedDevice*>& usable) {
    print_line("Подключено несколько устройств:");
    for (std::size_t i = 0; i < usable.size(); ++i) {
        print_line("   " + std::to_string(i + 1) + ". " + describe_device(*usable[i]));
    }
    // End of input and an interrupt leave through the console runner: no unit
    // is guessed for the technician. "q" or an empty line goes back.
    for (;;) {
        // The trimmed view must not outlive the line it views.
        const std::string line =
            prompt_line("Выберите устройство (1–" + std::to_string(usable.size()) + ", q — назад): ");
        const std::string_view answer = text::trim(line);
        const std::string lowered = text::utf8_lower(answer);
        // "й" sits on the Q key of the Russian keyboard layout, so going back works without
        // switching layouts.
        if (lowered.empty() || lowered == "q" || lowered == "й") {
            print_line("Устройство не выбрано.");
            throw UnitChoiceDeclined{};
        }
        std::size_t pos = 0;
        const auto number = text::read_digits(answer, pos);
        // The digits must fill the whole answer, so "2x" is refused. With three devices 1 to 3
        // pass, and 2 becomes index 1.
        if (number && pos == answer.size() && *number >= 1 && std::size_t(*number) <= usable.size()) {
            return std::size_t(*number - 1);
        }
        print_line("Неверный выбор.");
    }
}

}  // namespace

std::vector<AttachedDevice> parse_attached_devices(std::string_view devices_output) {
    std::vector<AttachedDevice> devices;
    for (const auto line : text::split_lines(devices_output)) {
        if (line.starts_with("List") || line.starts_with("*") || line.starts_with("adb server")) continue;
        std::size_t pos = 0;
        AttachedDevice device;
        device.serial = std::string(first_word(line, pos));
        if (device.serial.empty()) continue;
        // Serves only the test below; pos stays put, so an ordinary state is still read from the
        // same place.
        const auto rest = text::trim(line.substr(pos));
        // "no permissions (user in plugdev group; ...); see [...]" holds blanks.
        if (rest.starts_with(NO_PERMISSIONS)) {
            device.state = std::string(NO_PERMISSIONS);
            // Uses up the line, so the words of the explanation are not searched for a model.
            pos = line.size();
        } else {
            device.state = std::string(first_word(line, pos));
        }
        // Plain `adb devices` output has no words left here, and the model stays empty. From
        // "model:Tab_5" the six characters of the label are cut, leaving "Tab_5".
        for (std::string_view word = first_word(line, pos); !word.empty(); word = first_word(line, pos)) {
            if (word.starts_with("model:")) device.model = std::string(word.substr(6));
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

// An empty text doubles as the sign of a usable device, which print_no_unit relies on to pass over
// it. A state not named here, such as "recovery", gets the last advice with the state quoted.
std::string device_state_advice(const AttachedDevice& device) {
    if (is_usable(device)) return {};
    if (device.state == "unauthorized") {
        return "примите ключ этого компьютера на экране ГУ (\"Разрешить отладку\") и повторите проверку";
    }
    if (device.state == "offline") {
        return "переподключите кабель (или adb connect для сети) либо выключите и включите отладку на ГУ";
    }
    if (device.state == NO_PERMISSIONS) {
        return "нет прав на USB-устройство: Windows — установите драйвер (install.exe --extract-driver), "
               "Linux — правила udev и группа plugdev";
    }
    return "устройство не в рабочем режиме (" + device.state + "); перезагрузите ГУ в обычный режим";
}

std::string describe_device(const AttachedDevice& device) {
    std::string text = device.serial + " — " + device.state;
    if (!device.model.empty()) text += ", модель " + device.model;
    return text;
}

std::optional<std::vector<AttachedDevice>> list_attached_devices(UnitSession& session) {
    ToolRun run;
    run.words = {"devices", "-l"};
    run.for_unit = false;
    const ToolOutcome listed = run_adb_tool(session, run);
    // No answer and an empty list are different results: ensure_unit_still_attached draws no
    // conclusion from the first but takes the second to mean that the unit is gone.
    if (!listed.outcome || listed.outcome->timed_out || listed.outcome->exit_status != 0) return std::nullopt;
    session.listed_devices = listed.outcome->out;
    return parse_attached_devices(listed.outcome->out);
}

bool unit_is_ready(const std::vector<AttachedDevice>& devices, const std::string& serial) {
    const AttachedDevice* device = find_device(devices, serial);
    return device && is_usable(*device);
}

std::optional<std::string> choose_unit(UnitSession& session, const std::vector<AttachedDevice>& devices) {
    // A serial set earlier is binding: if that unit is not usable, the choice ends here and no
    // other unit takes its place.
    if (session.serial) {
        const AttachedDevice* chosen = find_device(devices, *session.serial);
        if (chosen && is_usable(*chosen)) {
            session.model = chosen->model;
            return chosen->serial;
        }
        print_line("⚠️ Выбранное устройство " + *session.serial + " не найдено среди готовых к работе.");
        return std::nullopt;
    }
    std::vector<const AttachedDevice*> usable;
    for (const auto& device : devices) {
        if (is_usable(device)) usable.push_back(&device);
    }
    if (usable.empty()) return std::nullopt;
    const std::size_t index = usable.size() == 1 ? 0 : ask_for_number(usable);
    // Reached only once a unit is settled; going back from the question throws earlier and leaves
    // the session without a serial.
    session.serial = usable[index]->serial;
    session.model = usable[index]->model;
    return session.serial;
}

void print_no_unit(UnitSession& session) {
    print_line("❌ Нет подключения к ГУ.");
    if (session.serial) {
        print_line("   Устройство " + *session.serial + " не готово к работе: проверьте серийный номер (adb devices) "
                   "и подключение.");
    }
    // The list the action just read, else a fresh one.
    const auto devices =
        session.listed_devices ? std::optional(parse_attached_devices(*session.listed_devices)) : list_attached_devices(session);
    bool advised = false;
    // No answer from adb counts as an empty list here. Usable devices bring no advice, so a list
    // of only those also ends in the general hint.
    for (const auto& device : devices.value_or(std::vector<AttachedDevice>{})) {
        const std::string advice = device_state_advice(device);
        if (advice.empty()) continue;
        print_line("   ⚠️ " + describe_device(device) + ": " + advice);
        advised = true;
    }
    if (!advised) {
        print_line("   Проверьте кабель USB (или adb connect для сети), включённую отладку по USB на ГУ и "
                   "`adb devices` (пункт 0 меню).");
    }
}

void ensure_unit_still_attached(UnitSession& session) {
    // A loss already noted is neither reported nor thrown a second time.
    if (!session.serial || session.unit_lost) return;
    const auto devices = list_attached_devices(session);
    if (!devices) return;  // adb itself did not answer: no verdict on the unit
    const AttachedDevice* chosen = find_device(*devices, *session.serial);
    if (chosen && is_usable(*chosen)) return;
    session.unit_lost = true;
    print_line("❌ Устройство " + *session.serial + " отключилось" +
               (chosen ? " (" + chosen->state + ")" : "") +
               ". Работа остановлена; подключите его и повторите пункт меню.");
    throw UnitLost{*session.serial};
}

}  // namespace installer
