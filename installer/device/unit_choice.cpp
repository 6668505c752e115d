#include "installer/device/unit_choice.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "installer/action.h"
#include "installer/console_io.h"
#include "installer/device/adb_run.h"
#include "installer/device/adb_server_notice.h"
#include "installer/text.h"
#include "platform/paths.h"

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

// The states adb's server names a device by (to_string(ConnectionState));
// "no permissions" comes with its help text.
constexpr std::string_view ADB_STATES[] = {"device",      "offline",     "unauthorized", "authorizing",
                                           "connecting",  "recovery",    "rescue",       "sideload",
                                           "bootloader",  "host",        "detached",     "unknown"};

// The long listing pads the serial to 22 columns and puts one blank before
// the state: the state starts at this column, or one blank after a longer serial.
constexpr std::size_t LONG_LISTING_STATE_COLUMN = 23;

bool state_starts_at(std::string_view line, std::size_t pos) {
    const std::string_view rest = line.substr(pos);
    if (rest.starts_with(NO_PERMISSIONS)) return true;
    return std::any_of(std::begin(ADB_STATES), std::end(ADB_STATES), [&](std::string_view state) {
        return rest.starts_with(state) && (rest.size() == state.size() || text::is_space(rest[state.size()]));
    });
}

std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && text::is_space(text.back())) text.remove_suffix(1);
    return text;
}

// One device line split into the serial (kept as adb has it, leading blanks
// and inner blanks included) and the rest, from the state on. `adb devices`
// writes "SERIAL\tSTATE" (no state holds a tab); `adb devices -l` writes the
// serial padded with blanks to 22 columns, a blank and the state, so a serial
// ends at the first known state from that column on after a blank (its
// trailing blanks cannot be told from the padding). A line in neither form is
// split at blanks.
std::pair<std::string_view, std::string_view> split_device_line(std::string_view line) {
    if (const std::size_t tab = line.rfind('\t'); tab != std::string_view::npos) {
        return {line.substr(0, tab), text::trim(line.substr(tab + 1))};
    }
    for (std::size_t pos = LONG_LISTING_STATE_COLUMN; pos < line.size(); ++pos) {
        if (line[pos - 1] == ' ' && line[pos] != ' ' && state_starts_at(line, pos)) {
            return {without_trailing_blanks(line.substr(0, pos - 1)), line.substr(pos)};
        }
    }
    std::size_t pos = 0;
    const std::string_view serial = first_word(line, pos);
    return {serial, text::trim(line.substr(pos))};
}

bool is_usable(const AttachedDevice& device) { return device.state == "device" && !device.no_serial; }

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
        const auto [serial, rest] = split_device_line(line);
        if (text::trim(serial).empty()) continue;
        AttachedDevice device;
        device.serial = std::string(serial);
        device.no_serial = device.serial == "(no serial number)";
        // "no permissions (user in plugdev group; ...); see [...]" holds blanks.
        if (rest.starts_with(NO_PERMISSIONS)) {
            device.state = std::string(NO_PERMISSIONS);
        } else {
            std::size_t pos = 0;
            device.state = std::string(first_word(rest, pos));
            for (std::string_view word = first_word(rest, pos); !word.empty(); word = first_word(rest, pos)) {
                if (word.starts_with("model:")) device.model = std::string(word.substr(6));
            }
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

std::string device_state_advice(const AttachedDevice& device) {
    if (is_usable(device)) return {};
    if (device.no_serial) {
        return "adb не знает серийного номера устройства: подключите его по USB с заданным серийным номером "
               "или поставьте сборку, которая его сообщает";
    }
    if (device.state == "unauthorized") {
        return "примите ключ этого компьютера на экране ГУ (\"Разрешить отладку по USB\") и повторите проверку";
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
    if (usable.empty()) return std::nullopt;  // the advice comes with the missing unit's lines
    // The units beside it that cannot be worked on are named, each with what to do.
    for (const auto& device : devices) {
        if (!is_usable(device)) print_line("   ⚠️ " + describe_device(device) + ": " + device_state_advice(device));
    }
    const std::size_t index = usable.size() == 1 ? 0 : ask_for_number(usable);
    session.serial = usable[index]->serial;
    session.model = usable[index]->model;
    return session.serial;
}

void print_no_unit(UnitSession& session) {
    show_failure(session, {FailureKind::unit_absent, "❌ Нет подключения к ГУ."});
    // The list the action just read, else a fresh one.
    const auto devices =
        session.listed_devices ? std::optional(parse_attached_devices(*session.listed_devices)) : list_attached_devices(session);
    const std::string adb = "\"" + platform::path_to_utf8(session.adb) + "\"";
    if (session.serial) {
        // A unit adb lists in another state gets its own advice below; one it
        // does not list at all may be named wrongly.
        const AttachedDevice* listed = devices ? find_device(*devices, *session.serial) : nullptr;
        if (!listed) {
            print_line("   Устройства " + *session.serial + " нет в списке adb: проверьте серийный номер (" + adb +
                       " devices) и подключение.");
        }
    }
    std::vector<std::string> unusable;
    for (const auto& device : devices.value_or(std::vector<AttachedDevice>{})) {
        const std::string advice = device_state_advice(device);
        if (advice.empty()) continue;
        unusable.push_back(describe_device(device) + ": " + advice);
        print_line("   ⚠️ " + unusable.back());
    }
    // The units adb lists but that cannot be worked on are the step's reason, each with what to do.
    if (!unusable.empty()) {
        keep_failure(session.record, {FailureKind::unit_unusable, "нет готового ГУ: " + text::join(unusable, "; ")});
    } else {
        print_line("   Проверьте кабель USB (или " + adb + " connect АДРЕС для сети), включённую отладку по USB на ГУ "
                   "и список устройств: " + adb + " devices (пункт 0 меню).");
    }
}

namespace {

// What the technician repeats after the unit comes back: what was run.
std::string rerun_of(const UnitSession& session) {
    if (!session.record) return "пункт меню";
    return rerun_words(session.record->action, session.record->menu_entry, session.record->in_menu);
}

}  // namespace

void ensure_unit_still_attached(UnitSession& session) {
    if (!session.serial || session.unit_lost) return;
    const auto devices = list_attached_devices(session);
    if (!devices) return;  // adb itself did not answer: no verdict on the unit
    const AttachedDevice* chosen = find_device(*devices, *session.serial);
    if (chosen && is_usable(*chosen)) return;
    session.unit_lost = true;
    const std::string state = chosen ? " (" + chosen->state + ")" : "";
    // adb's words about its server in the run that found the unit gone say why.
    if (const auto cause = adb_server_loss_cause(session.adb_server)) {
        print_line("❌ Устройство " + *session.serial + " отключилось" + state + ": " + *cause +
                   ". Работа остановлена; " + other_adb_remedy() + ", подключите ГУ и повторите " +
                   rerun_of(session) + ".");
        throw UnitLost{*session.serial, *cause};
    }
    print_line("❌ Устройство " + *session.serial + " отключилось" + state +
               ". Работа остановлена; подключите его и повторите " + rerun_of(session) + ".");
    throw UnitLost{*session.serial, {}};
}

}  // namespace installer
