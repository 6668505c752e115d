/*
 * Turns the stored answers of a probe into capability rows, working from the capture alone and
 * sending nothing to a unit. A row starts as ok, looks up its reads in the capture, and is lowered
 * to a warning or a failure with a reason and a consequence for the technician. The rows share no
 * state beyond the read-only capture, so one row's result does not affect another's.
 * assess_capture gathers them in a fixed order, and deployment_expected reduces that list to one
 * yes or no. The remaining public functions tell which version of a package the capture shows and
 * whether it holds the reads a row needs.
 */
#include "installer/inspect/probe_verdict.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "installer/changes/refusal_rules.h"
#include "installer/common.h"
#include "installer/device/adb.h"
#include "installer/device/command_frames.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/provisioning/main_app_grants.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"

namespace installer {

namespace {

using Words = std::vector<std::string>;

// The mark starts as ok, so a row that returns early without calling fail or warn counts as
// passed. The id must be the one capability_reads knows, because several rows pass row.id back to
// it to find their reads.
CapabilityCheck check(std::string id, std::string title) {
    CapabilityCheck result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.mark = CapabilityMark::ok;
    return result;
}

// Overrides whatever mark the row had. It hands back the same row so that a caller can write
// "return fail(...)", which copies the local row out.
CapabilityCheck& fail(CapabilityCheck& row, std::string reason, std::string consequence) {
    row.mark = CapabilityMark::failure;
    row.reason = std::move(reason);
    row.consequence = std::move(consequence);
    return row;
}

// Raises the mark only from ok, so a failed row stays failed. The reason and consequence are
// replaced in either case: text that must survive has to be passed in again, as the app-ops and
// provider rows do with row.reason.
CapabilityCheck& warn(CapabilityCheck& row, std::string reason, std::string consequence) {
    if (row.mark == CapabilityMark::ok) row.mark = CapabilityMark::warning;
    row.reason = std::move(reason);
    row.consequence = std::move(consequence);
    return row;
}

CapabilityCheck device_row(const UnitCapture& capture) {
    auto row = check("device", "Устройство и его свойства");
    // The first read that unread_reason objects to decides the row; later ones are not examined.
    // An empty reason means that the answer can be used.
    for (const auto& words : capability_reads(row.id)) {
        if (const auto why = unread_reason(capture, find_answer(capture, words), words); !why.empty()) {
            return fail(row, why, "без версии Android развёртывание не начнётся");
        }
    }
    // The model is appended only when known: release "10", SDK 29 and no model give "Android 10
    // (SDK 29)".
    row.reason = "Android " + capture.release + " (SDK " + std::to_string(capture.sdk) + ")" +
                 (capture.model.empty() ? "" : ", " + capture.model);
    return row;
}

CapabilityCheck package_list_row(const UnitCapture& capture) {
    auto row = check("package_list", "Список пакетов (pm list packages)");
    for (const auto& words : capability_reads(row.id)) {
        if (const auto why = unread_reason(capture, find_answer(capture, words), words); !why.empty()) {
            return fail(row, why, "программа не увидит установленных приложений: выдача прав не пройдёт");
        }
    }
    // The pointer is dereferenced without a check, so this read must stay among
    // capability_reads("package_list"): the loop above has then already returned if its answer was
    // absent or unusable.
    const auto* user = find_answer(capture, user_package_list_read());
    row.reason = "пользовательских пакетов: " + std::to_string(parse_user_packages(as_result(*user).stdout_text).size());
    return row;
}

CapabilityCheck package_path_row(const UnitCapture& capture) {
    auto row = check("package_path", "Путь пакета (pm path)");
    for (const auto& words : capability_reads(row.id)) {
        if (const auto why = unread_reason(capture, find_answer(capture, words), words); !why.empty()) {
            return fail(row, why, "программа не узнает, установлено ли приложение");
        }
    }
    // The package "android" is the platform itself and is present on every unit, so it serves as a
    // known positive: if even its path is not shown, the command's answers cannot tell installed
    // from absent.
    if (!capture_shows_installed(capture, "android")) {
        return fail(row, "pm path android не дал «package:»", "программа не узнает, установлено ли приложение");
    }
    row.reason = "«package:ПУТЬ» для установленных, отказ для отсутствующих";
    return row;
}

CapabilityCheck versions_row(const UnitCapture& capture) {
    auto row = check("package_versions", "Версии в отчёте пакета (dumpsys package)");
    std::vector<std::string> read;
    for (const auto& package : probe_version_packages()) {
        const Words words = package_report_read(package);
        const auto* answer = find_answer(capture, words);
        // Readability is judged before installation. A report that cannot be read fails the row
        // even for a package the unit may not have, while a readable report of an absent package
        // is merely skipped below.
        if (const auto why = unread_reason(capture, answer, words); !why.empty()) {
            return fail(row, why, "без установленной версии правила обновления не работают: установка не пройдёт");
        }
        if (!capture_shows_installed(capture, package)) continue;
        const auto version = parse_installed_version_info(package, combined_output(as_result(*answer)));
        read.push_back(package + " " + format_version_info(version));
    }
    row.reason = text::join(read, ", ");
    return row;
}

CapabilityCheck permissions_row(const UnitCapture& capture) {
    auto row = check("permissions", "Разрешения в отчёте пакета");
    std::size_t packages = 0;
    for (const auto& command : capture.commands) {
        // Picks out package reports by rebuilding the read from its own fourth word and comparing.
        // The size test must come first, since it is what makes words[3] valid. "providers" has
        // the same shape but names the provider dump, not a package, and so is excluded.
        if (command.input || command.words.size() != 4 || command.words != package_report_read(command.words[3]) ||
            command.words[3] == "providers" || !answer_usable(&command)) {
            continue;
        }
        const auto result = as_result(command);
        // A report without this section says nothing about the parser and is not counted. A report
        // that has the heading but yields no permission fails the row, because the parser then
        // does not understand this unit's format.
        if (!text::contains(result.stdout_text, "requested permissions:")) continue;
        if (parse_requested_permissions(result.stdout_text).empty()) {
            return fail(row, text::join(command.words, " ") + ": раздел «requested permissions:» не прочитан",
                        "права из манифеста не будут выданы");
        }
        ++packages;
    }
    // Zero here means that the parser had nothing to work on, which is a gap in the evidence and
    // not a fault of the unit, hence a warning.
    if (packages == 0) {
        return warn(row, "ни один прочитанный пакет не запрашивает разрешений: чтение не проверено",
                    "права выдаются по отчёту пакета, как обычно");
    }
    row.reason = "раздел «requested permissions:» прочитан, пакетов: " + std::to_string(packages);
    return row;
}

CapabilityCheck services_row(const UnitCapture& capture) {
    auto row = check("services", "Службы в отчёте пакета (проверка оверлея)");
    const std::vector<std::pair<std::string, std::string_view>> lists = {
        {ENABLED_ACCESSIBILITY_SERVICES, ACCESSIBILITY_SERVICE_INTERFACE},
        {ENABLED_NOTIFICATION_LISTENERS, NOTIFICATION_LISTENER_INTERFACE},
    };
    // The first enabled component with a usable report settles the row, and the rest are not
    // looked at. Accessibility services are tried before notification listeners, and each list is
    // matched against its own service interface.
    for (const auto& [setting, interface_name] : lists) {
        for (const auto& component : enabled_components(capture, setting)) {
            const std::string package = package_of(component);
            const auto* dump = find_answer(capture, package_report_read(package));
            // A component whose report was not captured or whose command failed proves nothing
            // either way, so the search moves on to the next one.
            if (!answer_usable(dump) || dump->exit_status != 0) continue;
            const std::string out = as_result(*dump).stdout_text;
            const auto services = parse_declared_services(package, out, interface_name);
            // Both sides go through the same canonical form, so that a mere difference in how the
            // class name is written is not taken for a missing service.
            const std::string wanted = _canonical_component(component);
            const bool found = std::any_of(services.begin(), services.end(),
                                           [&](const std::string& s) { return _canonical_component(s) == wanted; });
            if (!found) {
                return fail(row, "служба " + component + " включена, но в отчёте пакета не найдена",
                            "проверка службы оверлея сочтёт её отсутствующей: шаг оверлея завершится ошибкой");
            }
            const bool in_table = text::contains(out, "Service Resolver Table:");
            if (!in_table) {
                return warn(row, "служба " + component + " видна только в записях «Service [...]», без таблицы",
                            "программа читает и записи: проверка оверлея пройдёт");
            }
            row.reason = "служба " + component + " найдена в таблице служб";
            return row;
        }
    }
    // Reached when no service is enabled and also when none of the enabled ones had a usable
    // report; in both cases the parser was never put to the test.
    return warn(row, "на ГУ нет включённых служб специальных возможностей и слушателей: чтение не проверено",
                "служба оверлея будет проверена после установки");
}

CapabilityCheck provider_row(const UnitCapture& capture) {
    auto row = check("provider_owner", "Владелец провайдера магазина");
    const auto commands = provider_owner_commands(CORVANE_APPSTORE_AUTHORITY);
    std::vector<std::string> routes;
    std::optional<std::string> owner;
    // The order of provider_owner_commands matters: the last entry is handled as the full provider
    // dump, the earlier ones as "cmd package" queries. The first route to name an owner wins, but
    // later routes are still visited so that the row can list all that answered.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto* answer = find_answer(capture, commands[i]);
        if (!answer_usable(answer)) continue;
        const auto result = as_result(*answer);
        const bool last = i + 1 == commands.size();
        if (last) {
            // The dump counts as a route only if the command succeeded and provider tables are
            // present; otherwise a missing owner in it would be misread as a free authority.
            if (result.exit_status != 0 || !has_provider_tables(result.stdout_text)) continue;
            routes.push_back("dumpsys package providers");
            if (!owner) owner = provider_owner_from_providers_dump(combined_output(result), CORVANE_APPSTORE_AUTHORITY);
        } else if (!is_unknown_command_answer(result)) {
            // The unit has the command; it answers a free authority with a refusal.
            routes.push_back("cmd package " + commands[i][3]);
            // The route was recorded above whatever the exit status, but an owner is read only
            // from a successful answer, so a refusal's text is not parsed as a package name.
            if (!owner && result.exit_status == 0) owner = provider_owner_from_output(combined_output(result));
        }
    }
    // Only a foreign owner is a conflict. The main app holding its own authority is the normal
    // state of a unit being updated, and no owner means that the authority is free.
    if (owner && *owner != CORVANE_MAIN_PKG) {
        return fail(row, CORVANE_APPSTORE_AUTHORITY + " занят пакетом " + *owner,
                    "Android откажет в установке основного приложения: удалите " + *owner + " вручную");
    }
    if (routes.empty()) {
        return warn(row, "ни один способ узнать владельца не ответил",
                    "конфликт провайдера будет виден только по ответу установки");
    }
    row.reason = "способы: " + text::join(routes, ", ") + "; провайдер " + (owner ? "у " + *owner : "свободен");
    // Without the dump the result rests on the "cmd package" routes alone, so the row drops to a
    // warning. The existing reason is passed back in because warn replaces it.
    if (std::find(routes.begin(), routes.end(), "dumpsys package providers") == routes.end()) {
        warn(row, row.reason + " (без отчёта dumpsys package providers)", "владелец читается командой производителя");
    }
    return row;
}

CapabilityCheck appops_row(const UnitCapture& capture) {
    auto row = check("appops", "App-ops (appops get/set)");
    std::vector<std::string> vendor_missing;
    std::vector<std::string> later_release;
    std::size_t known = 0;
    for (const auto& words : capability_reads(row.id)) {
        // The op is taken from the end of the read's words, so the reads of this row must keep the
        // op last.
        const std::string& op = words.back();
        const auto* answer = find_answer(capture, words);
        if (const auto why = unread_reason(capture, answer, words); !why.empty()) {
            return fail(row, why, "режимы app-ops не прочитать: блокировка Wi‑Fi не проверит их");
        }
        if (!is_unknown_appop_answer(as_result(*answer))) {
            ++known;
            continue;
        }
        // An op of no release is asked anyway, for vendor builds that added one.
        if (const auto first = appop_first_level(op); first && *first <= capture.sdk) {
            vendor_missing.push_back(op);
        } else {
            later_release.push_back(op);
        }
    }
    row.reason = "известны: " + std::to_string(known);
    if (!later_release.empty()) {
        row.reason += "; нет в этой версии Android: " + text::join(later_release, ", ");
        // This consequence stands only if nothing below replaces it; a vendor-dropped op leads to
        // fail or warn, which set their own.
        row.consequence = "проход получит на них отказ и продолжит";
    }
    // The dropped app-ops among those the readiness judgement needs: the Wi-Fi lockdown's and Corvane's key ones.
    const auto dropped_of = [&vendor_missing](const auto& needed) {
        std::vector<std::string> dropped;
        for (const auto& op : vendor_missing) {
            if (std::find(needed.begin(), needed.end(), op) != needed.end()) dropped.push_back(op);
        }
        return dropped;
    };
    const auto wifi = dropped_of(WIFI_LOCKDOWN_APPOPS);
    const auto key = dropped_of(CORVANE_KEY_APPOPS);
    std::vector<std::string> costs;
    if (!wifi.empty()) costs.push_back("права на Wi‑Fi не закрыть для других приложений");
    if (!key.empty()) costs.push_back("Corvane не получит " + text::join(key, ", ") + ": ГУ останется не готовым к работе");
    // Only ops that the Wi-Fi lockdown or the key list needs make the row fail. With both kinds
    // dropped, the consequence names both costs, while the reason opens with the Wi-Fi wording.
    if (!costs.empty()) {
        return fail(row,
                    (wifi.empty() ? "сборка не знает ключевой app-op Corvane: " : "сборка не знает app-op Wi‑Fi: ") +
                        text::join(vendor_missing, ", "),
                    text::join(costs, "; "));
    }
    // What is left are dropped ops that neither list needs, so the deployment can go on without
    // them.
    if (!vendor_missing.empty()) {
        return warn(row, row.reason + "; сборка производителя не знает: " + text::join(vendor_missing, ", "),
                    "эти app-ops не будут выданы; остальное продолжится");
    }
    return row;
}

CapabilityCheck settings_row(const UnitCapture& capture) {
    auto row = check("settings", "Настройки (settings get/put)");
    std::size_t unset = 0;
    const auto keys = capability_reads(row.id);
    for (const auto& words : keys) {
        const auto* answer = find_answer(capture, words);
        if (const auto why = unread_reason(capture, answer, words); !why.empty()) {
            return fail(row, why, "настройки не прочитать и не записать: выдача прав не пройдёт");
        }
        // "settings get" prints the word null for a key that has no value. That is a valid answer,
        // so the key counts as read and is only tallied as unset.
        if (text::trim(as_result(*answer).stdout_text) == "null") ++unset;
    }
    row.reason = "прочитано ключей: " + std::to_string(keys.size()) + " (не заданы: " + std::to_string(unset) + ")";
    return row;
}

// The services `cmd -l` lists; none when the list was not read.
std::optional<std::set<std::string>> running_services(const UnitCapture& capture) {
    const Words words = service_list_read();
    const auto* answer = find_answer(capture, words);
    // No value means that the list was not read, which differs from an empty set, a list that was
    // read but named nothing. The notification row words its warning differently for the two.
    if (!unread_reason(capture, answer, words).empty()) return std::nullopt;
    std::set<std::string> names;
    const CommandResult result = as_result(*answer);  // the lines below view it
    const auto lines = text::split_lines(result.stdout_text);
    // Starts at 1 because "cmd -l" prints a heading before the names. The names are indented, so
    // they are trimmed to let an exact lookup match.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!text::trim(lines[i]).empty()) names.insert(std::string(text::trim(lines[i])));
    }
    return names;
}

CapabilityCheck notification_row(const UnitCapture& capture) {
    auto row = check("notification_command", "Слушатели уведомлений (cmd notification)");
    const auto services = running_services(capture);
    if (!services) {
        return warn(row, "список служб (cmd -l) не прочитан",
                    "слушатели записываются и в настройку enabled_notification_listeners");
    }
    // The lookup is for the whole name, so a service whose name merely contains "notification"
    // does not satisfy it.
    if (!services->contains("notification")) {
        return warn(row, "службы notification нет в cmd -l",
                    "слушатели записываются только в настройку enabled_notification_listeners");
    }
    row.reason = "служба notification есть";
    return row;
}

// The marker of a framed session's script and how many commands it frames.
std::optional<std::pair<std::string, std::size_t>> script_frames(std::string_view script) {
    std::string marker;
    std::size_t count = 0;
    for (const auto line : text::split_lines(script)) {
        if (!line.starts_with("echo ")) continue;
        const auto rest = line.substr(5);
        const auto blank = rest.find(' ');
        // Accepts only lines of the form "echo MARKER B ...". For "echo m1 B 0" the rest is "m1 B
        // 0", the blank is at 2 and the marker is "m1"; an echo with another letter there is
        // passed over.
        if (blank == std::string_view::npos || rest.substr(blank).substr(0, 3) != " B ") continue;
        if (marker.empty()) marker = std::string(rest.substr(0, blank));
        // The first marker found is the session's. Opening lines with a different marker are not
        // counted, so the count is the number of commands framed by that one marker.
        if (rest.substr(0, blank) == marker) ++count;
    }
    if (marker.empty()) return std::nullopt;
    return std::make_pair(marker, count);
}

CapabilityCheck session_row(const UnitCapture& capture) {
    auto row = check("framed_session", "Несколько команд в одной сессии shell");
    for (const auto& command : capture.commands) {
        // Only a bare "shell" run that was fed a script can be a framed session. A script without
        // frames is passed over below, and the first framed one decides the row.
        if (!command.input || command.words != Words{"shell"}) continue;
        const auto frames = script_frames(*command.input);
        if (!frames) continue;
        const auto answers = read_frames(frames->first, command.out, command.err, frames->second);
        // The script says how many answers to expect, so a partial reply is noticed: three framed
        // commands with two answers read back give a warning with "2 из 3".
        if (answers.size() == frames->second) {
            row.reason = "ответы " + std::to_string(answers.size()) + " команд вернулись в рамках";
            return row;
        }
        return warn(row, "оболочка ГУ не вернула рамки команд (" + std::to_string(answers.size()) + " из " +
                             std::to_string(frames->second) + ")",
                    "каждая команда пойдёт отдельным запуском adb: развёртывание медленнее");
    }
    return warn(row, "не проверено (PELLARO_PIPELINING=0)", "каждая команда пойдёт отдельным запуском adb");
}

CapabilityCheck start_row(const UnitCapture& capture) {
    auto row = check("activity_start", "Запуск приложений (am, monkey)");
    auto present = [&](const std::string& name) {
        const Words words = command_lookup_read(name);
        const auto* answer = find_answer(capture, words);
        // "command -v" exits with zero only when the name is found. An unread answer counts as
        // absent, and the order of the && keeps the answer from being dereferenced before it has
        // been accepted.
        return unread_reason(capture, answer, words).empty() && answer->exit_status == 0;
    };
    // am is tested first because its absence fails the row whatever monkey's state; without monkey
    // there is still am start, hence only a warning.
    if (!present("am")) {
        return fail(row, "команды am нет", "приложение не запустить, лаунчер не перезапустить");
    }
    if (!present("monkey")) {
        return warn(row, "команды monkey нет", "приложение запускается только через am start");
    }
    row.reason = "am и monkey есть";
    return row;
}

}  // namespace

// Each row is computed regardless of the others' marks, so one failure does not hide the rest.
std::vector<CapabilityCheck> assess_capture(const UnitCapture& capture) {
    return {device_row(capture),   package_list_row(capture), package_path_row(capture), versions_row(capture),
            permissions_row(capture), services_row(capture),  provider_row(capture),     appops_row(capture),
            settings_row(capture), notification_row(capture), session_row(capture),      start_row(capture)};
}

std::optional<VersionInfo> captured_installed_version(const UnitCapture& capture, const std::string& package) {
    // Read as the install reads it (get_installed_version_info): from the package report alone.
    const auto* report = find_answer(capture, package_report_read(package));
    // An absent or unusable report and a failed command give the same empty result, so a caller
    // cannot tell "not installed" from "not read" here.
    if (!answer_usable(report) || report->exit_status != 0) return std::nullopt;
    return parse_installed_version_info(package, combined_output(as_result(*report)));
}

bool capture_holds_capability(const UnitCapture& capture, const std::string& id) {
    // This row is judged on a session's input and not on listed reads, so it is settled before
    // capability_reads is consulted.
    if (id == "framed_session") {
        return std::any_of(capture.commands.begin(), capture.commands.end(),
                           [](const CapturedCommand& command) { return command.input.has_value(); });
    }
    const auto reads = capability_reads(id);
    // An unknown id yields no reads, and all_of over an empty list is true; without this guard
    // such an id would be reported as held.
    if (reads.empty()) return false;
    const bool all_read = std::all_of(reads.begin(), reads.end(),
                                      [&](const Words& words) { return find_answer(capture, words) != nullptr; });
    // The services row also reads the package reports of the enabled services.
    return all_read && (id != "services" || probe_followup_commands(capture).empty());
}

bool deployment_expected(const std::vector<CapabilityCheck>& checks) {
    // Warnings do not count against the deployment. An empty list of checks gives true, so the
    // caller must pass the assessed rows for the answer to mean anything.
    return std::none_of(checks.begin(), checks.end(), [](const CapabilityCheck& c) { return c.mark == CapabilityMark::failure; });
}

std::string mark_symbol(CapabilityMark mark) {
    if (mark == CapabilityMark::ok) return "✅";
    if (mark == CapabilityMark::warning) return "⚠️";
    return "❌";
}

}  // namespace installer
