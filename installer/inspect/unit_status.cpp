#include "installer/inspect/unit_status.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/appop_mode.h"
#include "installer/device/package_dump.h"
#include "installer/device/transcript.h"
#include "installer/device/unit_choice.h"
#include "installer/packages/apk_identity.h"
#include "installer/packages/kit_apks.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/suite_grants.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"
#include "installer/actions/run_report.h"
#include "installer/actions/several_units.h"
#include "installer/actions/unit_action.h"
#include "platform/console.h"

namespace installer {

namespace {

std::string appop_mode(UnitSession& session, const std::string& pkg, const std::string& op) {
    const auto result = run_adb_command(session, {"shell", "appops", "get", pkg, op});
    if (!result || result->exit_status != 0) return "unknown";
    return parse_appop_mode(combined_output(*result), op);
}

std::string setting_value(UnitSession& session, const std::string& name_space, const std::string& name) {
    const auto result = read_setting(session, name_space, name);
    if (!result || result->exit_status != 0) return "unknown";
    return std::string(text::trim(result->stdout_text));
}

bool is_locked(const std::string& mode) { return mode == "ignore" || mode == "deny" || mode == "errored"; }

std::string version_text(const std::optional<VersionInfo>& info) { return format_version_info(info); }

nlohmann::ordered_json version_json(const std::optional<VersionInfo>& info) {
    if (!info) return nullptr;
    return {{"version_code", info->version_code ? nlohmann::ordered_json(*info->version_code) : nlohmann::ordered_json()},
            {"version_name", info->version_name ? nlohmann::ordered_json(*info->version_name) : nlohmann::ordered_json()}};
}

nlohmann::ordered_json modes_json(const std::vector<std::pair<std::string, std::string>>& modes) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [op, mode] : modes) json[op] = mode;
    return json;
}

std::string modes_text(const std::vector<std::pair<std::string, std::string>>& modes) {
    std::vector<std::string> parts;
    parts.reserve(modes.size());
    for (const auto& [op, mode] : modes) {
        std::string part = op;
        part += '=';
        part += mode;
        parts.push_back(std::move(part));
    }
    return text::join(parts, " | ");
}

std::string mark(bool ok) { return ok ? "✅ " : "❌ "; }

}  // namespace

std::optional<UnitStatus> read_unit_status(UnitSession& session) {
    if (!check_device_connected(session)) {
        print_no_unit(session);
        return std::nullopt;
    }
    UnitStatus status;
    const std::vector<std::pair<std::string, const std::vector<std::vector<std::string>>*>> suite = {
        {CORVANE_MAIN_PKG, &CORVANE_APK_MAIN_CANDIDATES}, {CORVANE_LINK_PKG, &CORVANE_APK_LINK_CANDIDATES}};
    for (const auto& [package, candidates] : suite) {
        SuitePackageStatus entry{package, get_installed_version_info(session, package), std::nullopt};
        if (const auto apk = find_kit_apk(config().APK_DIR, *candidates).found) {
            entry.kit = get_apk_version_info(session, *apk, package);
        }
        status.suite.push_back(std::move(entry));
    }
    const auto services = read_component_set(session, ENABLED_ACCESSIBILITY_SERVICES);
    status.overlay_service_enabled = services && services->count(CORVANE_FLOATING_OVERLAY_ACCESSIBILITY) > 0;
    status.accessibility_enabled = setting_value(session, "secure", ACCESSIBILITY_ENABLED) == "1";
    const auto listeners = read_component_set(session, ENABLED_NOTIFICATION_LISTENERS);
    status.media_listener_enabled = listeners && listeners->count(CORVANE_NOTIFICATION_LISTENER) > 0;

    for (const auto& op : WIFI_LOCKDOWN_APPOPS) {
        status.main_wifi_appops.emplace_back(op, appop_mode(session, CORVANE_MAIN_PKG, op));
    }
    for (const auto& pkg : get_user_packages(session)) {
        if (is_wifi_permission_allowed_package(pkg)) continue;
        for (const auto& op : WIFI_LOCKDOWN_APPOPS) {
            if (!is_locked(appop_mode(session, pkg, op))) {
                status.others_with_wifi.push_back(pkg);
                break;
            }
        }
    }
    for (const auto& op : CORVANE_KEY_APPOPS) status.key_appops.emplace_back(op, appop_mode(session, CORVANE_MAIN_PKG, op));
    status.device_provisioned = setting_value(session, "global", "device_provisioned");
    status.geely_device_provisioned = setting_value(session, "global", "geely_device_provisioned");
    return status;
}

namespace {

// A setting that holds a flag: true for "1", false for "0", null when unset
// ("null") or unread.
nlohmann::ordered_json setting_flag(const std::string& value) {
    if (value == "1") return true;
    if (value == "0") return false;
    return nullptr;
}

nlohmann::ordered_json status_object(const UnitStatus& status) {
    nlohmann::ordered_json suite = nlohmann::ordered_json::object();
    for (const auto& entry : status.suite) {
        suite[entry.package] = {{"installed", version_json(entry.installed)}, {"kit", version_json(entry.kit)}};
    }
    nlohmann::ordered_json json;
    json["suite"] = suite;
    json["overlay_service_enabled"] = status.overlay_service_enabled;
    json["accessibility_enabled"] = status.accessibility_enabled;
    json["media_listener_enabled"] = status.media_listener_enabled;
    json["wifi"] = {{"main_app", modes_json(status.main_wifi_appops)}, {"others_not_locked", status.others_with_wifi}};
    json["key_appops"] = modes_json(status.key_appops);
    json["provisioned"] = {{"device_provisioned", setting_flag(status.device_provisioned)},
                           {"geely_device_provisioned", setting_flag(status.geely_device_provisioned)}};
    return json;
}

}  // namespace

std::vector<std::string> not_ready_reasons(const UnitStatus& status) {
    std::vector<std::string> reasons;
    for (const auto& entry : status.suite) {
        if (!entry.installed) {
            reasons.push_back(entry.package + " не установлен");
        } else if (!entry.kit) {
            reasons.push_back(entry.package + ": в комплекте нет APK для сравнения версий");
        } else if (!entry.installed->version_code || entry.installed->version_code != entry.kit->version_code) {
            reasons.push_back(entry.package + ": на устройстве " + version_text(entry.installed) + ", в комплекте " +
                              version_text(entry.kit));
        }
    }
    if (!status.overlay_service_enabled || !status.accessibility_enabled) reasons.emplace_back("служба оверлея не включена");
    if (!status.media_listener_enabled) reasons.emplace_back("слушатель уведомлений Corvane не включён");
    if (!status.others_with_wifi.empty()) {
        reasons.push_back("Wi-Fi не закрыт у: " + text::join(status.others_with_wifi, ", "));
    }
    for (const auto& [op, mode] : status.key_appops) {
        if (mode == "allow") continue;
        std::string reason = "app-op " + op;
        reason += " у Corvane: ";
        reason += mode;
        reasons.push_back(std::move(reason));
    }
    if (status.device_provisioned != "1") reasons.emplace_back("device_provisioned не равен 1");
    return reasons;
}

std::string status_document_json(const std::vector<UnitStatusEntry>& units, const std::string& generated_at) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& unit : units) {
        nlohmann::ordered_json entry;
        entry["serial"] = unit.serial;
        entry["adb_state"] = unit.adb_state.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(unit.adb_state);
        entry["model"] = unit.model.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(unit.model);
        entry["read"] = unit.status.has_value();
        std::vector<std::string> reasons;
        if (unit.status) {
            reasons = not_ready_reasons(*unit.status);
        } else if (unit.adb_state.empty()) {
            reasons.emplace_back("adb не видит устройство");
        } else if (unit.adb_state != "device") {
            reasons.push_back("устройство в состоянии " + unit.adb_state + ": " +
                              device_state_advice({unit.serial, unit.adb_state, unit.model}));
        } else {
            reasons.emplace_back("состояние не прочитано (см. журнал)");
        }
        entry["ready"] = reasons.empty();
        entry["not_ready"] = reasons;
        entry["status"] = unit.status ? status_object(*unit.status) : nlohmann::ordered_json();
        list.push_back(std::move(entry));
    }
    const nlohmann::ordered_json document = {{"schema_version", REPORT_SCHEMA_VERSION},
                                             {"program_version", PELLARO_VERSION},
                                             {"action", "status"},
                                             {"generated_at", generated_at},
                                             {"units", list}};
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void print_unit_status(const UnitStatus& status) {
    print_line("\n📋 Состояние Pellaro на устройстве:");
    for (const auto& entry : status.suite) {
        print_line("   " + entry.package + ": на устройстве " + version_text(entry.installed) + "; в комплекте " +
                   (entry.kit ? version_text(entry.kit) : std::string("нет APK")));
    }
    print_line("   " + mark(status.overlay_service_enabled && status.accessibility_enabled) +
               "сервис оверлея: " + (status.overlay_service_enabled ? "в списке" : "нет в списке") +
               ", accessibility_enabled=" + (status.accessibility_enabled ? "1" : "0"));
    print_line("   " + mark(status.media_listener_enabled) + "слушатель уведомлений CorvaneMediaSessionListener");
    print_line("   Wi-Fi у Corvane: " + modes_text(status.main_wifi_appops));
    print_line("   " + mark(status.others_with_wifi.empty()) + "Wi-Fi у других приложений не закрыт: " +
               (status.others_with_wifi.empty() ? std::string("нет") : text::join(status.others_with_wifi, ", ")));
    print_line("   key appops: " + modes_text(status.key_appops));
    print_line("   device_provisioned=" + status.device_provisioned +
               ", geely_device_provisioned=" + status.geely_device_provisioned);
}

bool run_status(UnitSession& session, bool json) {
    std::optional<UnitStatus> status;
    const auto read = [&](UnitSession& unit, ActionRecord& record) {
        status = read_unit_status(unit);
        if (status) print_unit_status(*status);
        return note_step(record, "status", status.has_value());
    };
    if (!json) return run_unit_action(session, {"status", read});
    bool ok = false;
    const std::string generated_at = iso_local_time(std::time(nullptr));
    {
        const ConsoleOnStderrScope human_text_aside;
        ok = run_unit_action(session, {"status", read});
    }
    std::vector<UnitStatusEntry> units;
    if (session.serial) {
        UnitStatusEntry entry{*session.serial, {}, session.model, status};
        if (const auto devices = list_attached_devices(session)) {
            for (const auto& device : *devices) {
                if (device.serial != entry.serial) continue;
                entry.adb_state = device.state;
                if (entry.model.empty()) entry.model = device.model;
            }
        }
        units.push_back(std::move(entry));
    }
    platform::write_stdout(status_document_json(units, generated_at));
    return ok;
}

UnitAction status_action() {
    return {"status", [](UnitSession& unit, ActionRecord& record) {
                const auto status = read_unit_status(unit);
                if (status) print_unit_status(*status);
                return note_step(record, "status", status.has_value());
            }};
}

bool run_status_on_units(const UnitSession& base, const std::vector<AttachedDevice>& units, bool json,
                         const std::vector<AttachedDevice>& unusable) {
    std::mutex mutex;
    std::map<std::string, std::optional<UnitStatus>> read;
    const UnitAction action{"status", [&](UnitSession& unit, ActionRecord& record) {
                                auto status = read_unit_status(unit);
                                if (status) print_unit_status(*status);  // into the unit's transcript
                                const bool ok = status.has_value();
                                {
                                    const std::lock_guard lock(mutex);
                                    read[unit.serial.value_or("")] = std::move(status);
                                }
                                return note_step(record, "status", ok);
                            }};
    const std::string generated_at = iso_local_time(std::time(nullptr));
    std::optional<ConsoleOnStderrScope> human_text_aside;
    if (json) human_text_aside.emplace();
    const std::vector<UnitOutcome> outcomes = units.empty() ? std::vector<UnitOutcome>{} : run_on_units(base, units, action);
    std::vector<UnitStatusEntry> entries;
    entries.reserve(units.size() + unusable.size());
    for (const auto& unit : units) entries.push_back({unit.serial, unit.state, unit.model, read[unit.serial]});
    for (const auto& device : unusable) entries.push_back({device.serial, device.state, device.model, std::nullopt});
    if (json) {
        human_text_aside.reset();
        platform::write_stdout(status_document_json(entries, generated_at));
    } else {
        for (const auto& entry : entries) {
            print_line("\n📱 " + entry.serial);
            if (entry.status) {
                print_unit_status(*entry.status);
            } else {
                print_line("❌ Состояние не прочитано" +
                           (entry.adb_state.empty() || entry.adb_state == "device"
                                ? std::string(" (см. журнал).")
                                : " (устройство в состоянии " + entry.adb_state + ")."));
            }
        }
    }
    return unusable.empty() && std::all_of(outcomes.begin(), outcomes.end(), [](const UnitOutcome& outcome) {
               return outcome.result == "success";
           });
}

}  // namespace installer
