#include "installer/inspect/pc_probe.h"

#include <fstream>
#include <string>
#include <system_error>

#include "installer/common.h"
#include "installer/device/adb_run.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "installer/actions/unit_action.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace installer {

namespace {

CapabilityCheck row(std::string id, std::string title, std::string mark, std::string reason,
                    std::string consequence = {}) {
    return {std::move(id), std::move(title), std::move(mark), std::move(reason), std::move(consequence)};
}

CapabilityCheck console_row() {
    const auto output = platform::describe_console_output();
    std::string reason = output.terminal ? "консоль" : "вывод перенаправлен";
    if (output.code_page) reason += ", кодовая страница вывода " + std::to_string(*output.code_page);
    reason += "; текст: " + output.text_path;
    if (!output.utf8_shown) {
        return row("pc_console", "Консоль ПК", "warning", reason,
                   "русский текст и значки могут выглядеть искажёнными: включите локаль UTF-8");
    }
    return row("pc_console", "Консоль ПК", "ok", reason);
}

// Whether a file can be made in the folder (made and removed at once).
bool folder_takes_files(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    const auto probe = folder / ".pellaro-write-check";
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << "x";
        if (!file) return false;
    }
    std::filesystem::remove(probe, error);
    return true;
}

CapabilityCheck kit_folder_row() {
    const auto& folder = config().SCRIPT_DIR;
    const std::string shown = platform::path_to_utf8(folder);
    if (folder.empty()) return row("pc_kit_folder", "Папка комплекта", "warning", "папка программы не известна");
    if (folder_takes_files(folder)) return row("pc_kit_folder", "Папка комплекта", "ok", shown + " доступна для записи");
    const auto folders = log_folders(config());
    return row("pc_kit_folder", "Папка комплекта", "warning", shown + " только для чтения",
               "журналы и отчёты пойдут в " + platform::path_to_utf8(folders.back()));
}

CapabilityCheck tool_cache_row(const UnitSession& session) {
    return row("pc_tool_cache", "Кэш инструментов", "ok",
               "adb и aapt проверены, лежат в " + platform::path_to_utf8(session.adb.parent_path()));
}

CapabilityCheck adb_server_row(UnitSession& session) {
    const std::string title = "Сервер adb";
    ToolRun version;
    version.words = {"version"};
    version.for_unit = false;
    const auto asked = run_adb_tool(session, version);
    if (!asked.outcome || asked.outcome->exit_status != 0) {
        return row("pc_adb_server", title, "failure", "adb комплекта не запустился" +
                                                          (asked.failure.empty() ? "" : ": " + asked.failure),
                   "проверьте комплект: install.exe --self-check");
    }
    ToolRun start;
    start.words = {"start-server"};
    start.for_unit = false;
    const auto started = run_adb_tool(session, start);
    const std::string name = text::first_line(asked.outcome->out);
    if (!started.outcome || started.outcome->exit_status != 0) {
        return row("pc_adb_server", title, "failure", name + "; сервер не запустился",
                   "закройте другие программы с adb (другой версии) и повторите");
    }
    return row("pc_adb_server", title, "ok", name + "; сервер запущен");
}

CapabilityCheck usb_row(UnitSession& session) {
    const std::string title = "Устройства, которые видит adb";
    const auto devices = list_attached_devices(session);
    if (!devices) return row("pc_devices", title, "failure", "adb не ответил на список устройств", "повторите проверку");
    if (devices->empty()) {
        return row("pc_devices", title, "warning", "adb не видит ни одного устройства",
                   "проверьте кабель и отладку по USB; Windows — установите драйвер (install.exe --extract-driver)");
    }
    std::vector<std::string> unusable;
    std::string advice;
    std::size_t ready = 0;
    for (const auto& device : *devices) {
        if (device.state == "device") {
            ++ready;
            continue;
        }
        unusable.push_back(device.serial + " — " + device.state);
        if (advice.empty()) advice = device_state_advice(device);
    }
    const std::string reason = "готовы: " + std::to_string(ready) + " из " + std::to_string(devices->size());
    if (!unusable.empty()) {
        return row("pc_devices", title, "warning", reason + "; не готовы: " + text::join(unusable, ", "), advice);
    }
    return row("pc_devices", title, "ok", reason);
}

}  // namespace

std::vector<CapabilityCheck> probe_pc(UnitSession& session) {
    return {console_row(), kit_folder_row(), tool_cache_row(session), adb_server_row(session), usb_row(session)};
}

}  // namespace installer
