#include "installer/provisioning/package_grants.h"

#include <algorithm>

#include "installer/changes/change_log.h"
#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/package_dump.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"

namespace installer {

namespace {

bool is_upper_or_underscore(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// Word characters for the boundary test: ASCII letters, digits and "_", and
// every byte of a non-ASCII UTF-8 sequence (letters of other scripts).
bool is_word_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
           (b >= '0' && b <= '9') || b == '_';
}

// The first run of capitals and underscores that begins a word and is
// directly followed by ":" ("prot=signature|appop ... SYSTEM_ALERT_WINDOW:").
// Only the start of a word can begin such a run, and the run must fill the
// whole word, since a lower-case letter or digit would stand before the ":".
std::optional<std::string_view> first_upper_label(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (!is_word_byte(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && is_upper_or_underscore(line[i])) ++i;
        if (i > start && i < line.size() && line[i] == ':') return line.substr(start, i - start);
        while (i < line.size() && is_word_byte(line[i])) ++i;  // rest of this word
    }
    return std::nullopt;
}

bool has_lower_case_ascii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::size_t code_point_count(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Grants what the package requests. A permission the report already lists as
// granted at install (a normal or signature one) needs no "pm grant", which
// would only refuse it as not changeable.
void grant_requested_permissions(CommandQueue& queue, const std::string& pkg, const std::optional<std::string>& dump) {
    const std::set<std::string> permissions = filter_wifi_pm_permissions(
        pkg, dump ? parse_requested_permissions(*dump) : std::set<std::string>{});
    if (permissions.empty()) {
        queue_step(queue, [] { print_line("   Не удалось получить список запрошенных разрешений."); });
        return;
    }
    const std::set<std::string> granted_at_install =
        dump ? parse_install_granted_permissions(*dump) : std::set<std::string>{};
    queue_step(queue, [count = permissions.size()] { print_line("   Запрошено разрешений: " + std::to_string(count)); });
    for (const auto& permission : permissions) {
        if (granted_at_install.contains(permission)) {
            queue_step(queue, [permission] { print_line("     ✓ " + permission + " (при установке)"); });
            continue;
        }
        queue_command(queue, {"shell", "pm", "grant", pkg, permission}, [permission](const auto& result) {
            if (succeeded(result)) {
                print_line("     ✓ " + permission);
                return;
            }
            print_line(grant_failure_line(permission, result));
        });
    }
}

// "appops set PKG OP allow", then the line for its outcome.
void allow_appop_then(CommandQueue& queue, const std::string& pkg, const std::string& op, std::string done,
                      std::string failed) {
    queue_command(queue, {"shell", "appops", "set", pkg, op, "allow"},
                  [done = std::move(done), failed = std::move(failed)](const auto& result) {
                      print_line(succeeded(result) ? done : failed);
                  });
}

// App-ops the manifest implies beyond what the dump names as app-ops.
void grant_dump_appops(CommandQueue& queue, const std::string& pkg, const std::string& dump) {
    grant_appops_auto(queue, pkg, dump);
    if (text::contains(dump, "BIND_VPN_SERVICE")) {
        allow_appop_then(queue, pkg, "ACTIVATE_VPN", "     ✓ appops ACTIVATE_VPN (обнаружен BIND_VPN_SERVICE)",
                         "     ✗ appops ACTIVATE_VPN (ошибка выдачи)");
    }
    if (text::contains(dump, "REQUEST_INSTALL_PACKAGES")) {
        allow_appop_then(queue, pkg, "REQUEST_INSTALL_PACKAGES", "     ✓ appops REQUEST_INSTALL_PACKAGES (авто)",
                         "     ✗ appops REQUEST_INSTALL_PACKAGES (ошибка)");
    }
}

// The accessibility list's writes queued after the package's grants: its
// value comes from what the action keeps of the list (no grant changes it).
void queue_accessibility_services(UnitSession& session, CommandQueue& queue, const std::vector<std::string>& services) {
    if (services.empty()) return;
    auto enabled = read_component_set(session, ENABLED_ACCESSIBILITY_SERVICES);
    if (!enabled) {
        // Writing without the current list would switch other apps' services off.
        queue_step(queue, [] {
            print_line("   ⚠️ Не удалось прочитать " + ENABLED_ACCESSIBILITY_SERVICES +
                       " — сервисы доступности не добавлены");
        });
        return;
    }
    const auto switch_now = read_setting(session, "secure", ACCESSIBILITY_ENABLED);
    if (succeeded(switch_now) && accessibility_on({enabled->begin(), enabled->end()}, services, switch_now->stdout_text)) {
        queue_step(queue, [services] { print_line("   • Сервисы доступности уже включены: " + text::join(services, ", ")); });
        return;
    }
    add_components(*enabled, services);
    queue_command(queue, setting_write_words("secure", ACCESSIBILITY_ENABLED, "1"));
    queue_command(queue, setting_write_words("secure", ENABLED_ACCESSIBILITY_SERVICES, component_list(*enabled)));
    queue_step(queue, [services] { print_line("   • Добавлены сервисы доступности: " + text::join(services, ", ")); });
}

void queue_notification_listeners(UnitSession& session, CommandQueue& queue, const std::vector<std::string>& listeners) {
    if (listeners.empty()) return;
    auto listed = read_component_set(session, ENABLED_NOTIFICATION_LISTENERS);
    for (const auto& listener : listeners) queue_notification_listener(session, queue, listener, listed);
    queue_step(queue, [listeners] { print_line("   notification listeners enabled: " + text::join(listeners, ", ")); });
}

// The main app's media-session listener is enabled even when its manifest
// does not declare it.
std::vector<std::string> with_suite_listener(const std::string& pkg, std::vector<std::string> listeners) {
    if (pkg == CORVANE_MAIN_PKG && !holds_component(listeners, CORVANE_NOTIFICATION_LISTENER)) {
        listeners.push_back(CORVANE_NOTIFICATION_LISTENER);
    }
    return listeners;
}

}  // namespace

std::set<std::string> parse_appop_names(std::string_view dumpsys_output) {
    std::set<std::string> names;
    for (const auto line : text::split_lines(dumpsys_output)) {
        if (!text::contains(text::ascii_lower(line), "appop")) continue;
        if (const auto label = first_upper_label(line)) {
            names.emplace(*label);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view before = text::trim(line.substr(0, colon));
        if (!before.empty() && !has_lower_case_ascii(before) && code_point_count(before) > 3) {
            names.emplace(before);
        }
    }
    return names;
}

namespace {

// The line for a refusal its lower-cased text names, else for `reason`.
std::string grant_failure_line_for(const std::string& permission, std::string_view lowered, std::string_view reason) {
    const std::string head = "     ✗ " + permission + " – ";
    if (text::contains(lowered, "not a changeable permission type") || text::contains(lowered, "cannot be granted")) {
        return head + "не может быть выдано через ADB (требуется root или диалог)";
    }
    if (text::contains(lowered, "unknown permission")) {
        return head + "разрешение не определено в системе";
    }
    return head + "ошибка: " + (reason.empty() ? "неизвестная причина" : std::string(reason));
}

}  // namespace

std::string grant_failure_line(const std::string& permission, std::string_view error_text) {
    return grant_failure_line_for(permission, error_text, error_text);
}

std::string grant_failure_line(const std::string& permission, const std::optional<CommandResult>& answer) {
    const std::string error = answer ? text::utf8_lower(text::trim(answer->stderr_text)) : std::string();
    // The refusal's own line, as the change log keeps it, not its stack trace.
    return grant_failure_line_for(permission, error, error.empty() ? std::string() : refusal_reason(*answer));
}

void allow_appop(CommandQueue& queue, const std::string& pkg, const std::string& op) {
    queue_command(queue, {"shell", "appops", "set", pkg, op, "allow"});
}

void add_to_idle_whitelists(CommandQueue& queue, const std::string& pkg) {
    queue_command(queue, {"shell", "cmd", "deviceidle", "whitelist", "+" + pkg});
    queue_command(queue, {"shell", "cmd", "power", "whitelist-add", pkg});
}

std::vector<std::string> notification_listeners_to_enable(UnitSession& session, const std::string& pkg) {
    return with_suite_listener(pkg, get_notification_listener_services(session, pkg));
}

void grant_appops_auto(CommandQueue& queue, const std::string& pkg, std::string_view dumpsys_output) {
    for (const auto& op : filter_wifi_appops(pkg, parse_appop_names(dumpsys_output))) {
        allow_appop_then(queue, pkg, op, "     ✓ appops " + op + " (авто)",
                         "     ✗ appops " + op + " (требуется root или недоступно)");
    }
}

void grant_permissions_for_package(UnitSession& session, const std::string& pkg) {
    print_line("\n▶ Выдача прав для: " + pkg);
    // One report serves every step: nothing here changes what it says.
    const std::optional<std::string> dump = package_dump_stdout(session, pkg);
    // The grants, app-ops and whitelists do not depend on each other's answers.
    CommandQueue queue;
    grant_requested_permissions(queue, pkg, dump);
    if (dump) grant_dump_appops(queue, pkg, *dump);
    add_to_idle_whitelists(queue, pkg);
    queue_step(queue, [&pkg] { print_line("   • " + pkg + " добавлен в whitelist Doze и Power"); });
    // The lists' writes go in the same run: what they are written from is what
    // the action keeps of the lists, which no grant changes.
    const auto services = [&](std::string_view interface_name) {
        return dump ? parse_declared_services(pkg, *dump, interface_name) : std::vector<std::string>{};
    };
    queue_accessibility_services(session, queue, services(ACCESSIBILITY_SERVICE_INTERFACE));
    queue_notification_listeners(session, queue, with_suite_listener(pkg, services(NOTIFICATION_LISTENER_INTERFACE)));
    run_queue(session, queue);
}

}  // namespace installer
