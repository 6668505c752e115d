#include "installer/provisioning/settings_lists.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/text.h"

namespace installer {

namespace {

// Overlay list entries: trimmed parts, without empty ones and the unit's "null".
std::vector<std::string> accessibility_entries(std::string_view value) {
    std::vector<std::string> entries;
    for (const auto part : text::split(text::trim(value), ':')) {
        const std::string_view entry = text::trim(part);
        if (!entry.empty() && entry != "null") entries.emplace_back(entry);
    }
    return entries;
}

constexpr const char* OVERLAY_VERIFIED = "   floating overlay accessibility: enabled and verified";

bool overlay_error(std::string_view what) {
    print_line("   [ERROR] floating overlay access: " + std::string(what));
    return false;
}

bool names_component(const auto& entries, const std::string& component) {
    const std::string wanted = _canonical_component(component);
    for (const auto& entry : entries) {
        if (_canonical_component(entry) == wanted) return true;
    }
    return false;
}

}  // namespace

bool holds_component(const std::vector<std::string>& entries, const std::string& component) {
    return names_component(entries, component);
}

bool accessibility_on(const std::vector<std::string>& entries, const std::vector<std::string>& components,
                      std::string_view switch_value) {
    if (text::trim(switch_value) != "1") return false;
    return std::all_of(components.begin(), components.end(),
                       [&](const std::string& component) { return names_component(entries, component); });
}

bool add_components(std::set<std::string>& entries, const std::vector<std::string>& components) {
    bool added = false;
    for (const auto& component : components) {
        if (component.empty() || names_component(entries, component)) continue;
        entries.insert(component);
        added = true;
    }
    return added;
}

std::optional<std::set<std::string>> parse_component_set(const std::optional<CommandResult>& read) {
    if (!succeeded(read)) return std::nullopt;
    const std::string_view value = text::trim(read->stdout_text);
    std::set<std::string> components;
    if (value.empty() || value == "null") return components;
    for (const auto part : text::split(value, ':')) components.emplace(part);
    return components;
}

std::optional<std::set<std::string>> read_component_set(UnitSession& session, const std::string& setting) {
    return parse_component_set(read_setting(session, "secure", setting));
}

std::string component_list(const std::set<std::string>& components) {
    // std::set<std::string> iterates in byte order, which for UTF-8 is code-point order.
    return text::join({components.begin(), components.end()}, ":");
}

std::optional<CommandResult> write_component_set(UnitSession& session, const std::string& setting,
                                                 const std::set<std::string>& components) {
    return write_setting(session, "secure", setting, component_list(components));
}

std::vector<std::string> setting_read_words(const std::string& name_space, const std::string& name) {
    return {"shell", "settings", "get", name_space, name};
}

std::optional<CommandResult> read_setting(UnitSession& session, const std::string& name_space, const std::string& name) {
    return read_kept(session, setting_read_words(name_space, name));
}

std::vector<std::string> setting_write_words(const std::string& name_space, const std::string& name,
                                             const std::string& value) {
    return {"shell", "settings", "put", name_space, name, value};
}

std::optional<CommandResult> write_setting(UnitSession& session, const std::string& name_space, const std::string& name,
                                           const std::string& value) {
    return run_adb_command(session, setting_write_words(name_space, name, value));
}

void write_settings(UnitSession& session, const std::vector<SettingWrite>& writes) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(writes.size());
    for (const auto& write : writes) commands.push_back(setting_write_words(write.name_space, write.name, write.value));
    run_adb_batch(session, commands);
}

void queue_notification_listener(UnitSession& session, CommandQueue& queue, const std::string& component,
                                 std::optional<std::set<std::string>>& listed, const std::shared_ptr<bool>& allowed) {
    if (session.answers.listeners_enabled.contains(component)) {
        if (allowed) *allowed = true;
        return;
    }
    // Whether the list write and an allow request went through, once the queue has run.
    struct Outcome {
        bool list_written = false;
        bool allowed = false;
    };
    const auto outcome = std::make_shared<Outcome>();
    if (listed) {
        add_components(*listed, {component});
        queue_command(queue, setting_write_words("secure", ENABLED_NOTIFICATION_LISTENERS, component_list(*listed)),
                      [outcome](const auto& result) { outcome->list_written = succeeded(result); });
    }
    // Each unit accepts a different spelling of the allow request; all are sent.
    const auto allow = [outcome](const auto& result) { outcome->allowed = outcome->allowed || succeeded(result); };
    queue_command(queue, {"shell", "cmd", "notification", "allow_listener", component}, allow);
    queue_command(queue, {"shell", "cmd", "notification", "allow_listener", component, "0"}, allow);
    queue_command(queue, {"shell", "cmd", "notification", "allow_listener", "--user", "0", component}, allow);
    queue_step(queue, [&session, component, outcome, allowed] {
        if (outcome->allowed && outcome->list_written) session.answers.listeners_enabled.insert(component);
        if (allowed) *allowed = outcome->allowed;
    });
}

bool enable_notification_listener(UnitSession& session, const std::string& component) {
    if (session.answers.listeners_enabled.contains(component)) return true;
    auto listed = read_component_set(session, ENABLED_NOTIFICATION_LISTENERS);
    CommandQueue queue;
    const auto allowed = std::make_shared<bool>(false);
    queue_notification_listener(session, queue, component, listed, allowed);
    run_queue(session, queue);
    return *allowed;
}

void queue_listener_list(UnitSession& session, CommandQueue& queue, const std::vector<std::string>& components,
                         std::optional<std::set<std::string>>& listed) {
    std::vector<std::string> wanted;
    for (const auto& component : components) {
        if (!component.empty() && !session.answers.listeners_enabled.contains(component)) wanted.push_back(component);
    }
    if (wanted.empty()) return;
    if (listed) {
        add_components(*listed, wanted);
        queue_command(queue, setting_write_words("secure", ENABLED_NOTIFICATION_LISTENERS, component_list(*listed)));
    }
    for (const auto& component : wanted) queue_notification_listener(session, queue, component, listed);
}

void ensure_notification_listeners(UnitSession& session, const std::vector<std::string>& components) {
    auto listed = read_component_set(session, ENABLED_NOTIFICATION_LISTENERS);
    CommandQueue queue;
    queue_listener_list(session, queue, components, listed);
    run_queue(session, queue);
}

bool ensure_corvane_floating_overlay_access(UnitSession& session) {
    const std::optional<bool> installed = query_pkg_installed(session, CORVANE_MAIN_PKG);
    if (!installed) return overlay_error("head unit did not answer");
    if (!*installed) return overlay_error("Pellaro package is not installed");

    const std::string& component = CORVANE_FLOATING_OVERLAY_ACCESSIBILITY;
    const std::string class_part = component.substr(component.find('/') + 1);
    const auto dump = read_package_report(session, CORVANE_MAIN_PKG);
    if (!succeeded(dump) || !text::contains(dump->stdout_text, class_part)) {
        keep_failure(session.record, {FailureKind::overlay_service_missing,
                                      "служба оверлея не включилась: в установленном Corvane её нет"});
        return overlay_error("service is missing from installed APK");
    }

    // The unit's own answers, not what this action's writes would have left:
    // a switch the unit turned off again must be seen off.
    const std::vector<std::string> list_read = setting_read_words("secure", ENABLED_ACCESSIBILITY_SERVICES);
    const std::vector<std::string> switch_read = setting_read_words("secure", ACCESSIBILITY_ENABLED);
    const auto now = run_adb_batch(session, {list_read, switch_read});
    const auto& current = now[0];
    if (!succeeded(current)) return overlay_error("cannot read enabled services");

    std::vector<std::string> entries = accessibility_entries(current->stdout_text);
    if (succeeded(now[1]) && accessibility_on(entries, {component}, now[1]->stdout_text)) {
        print_line(OVERLAY_VERIFIED);
        return true;
    }
    if (!holds_component(entries, component)) entries.push_back(component);

    // The writes and their read-backs go as one run: the read-backs' words do
    // not depend on the writes' answers, and are looked at only when both writes succeeded.
    const auto answers = run_adb_batch(
        session, {setting_write_words("secure", ENABLED_ACCESSIBILITY_SERVICES, text::join(entries, ":")),
                  setting_write_words("secure", ACCESSIBILITY_ENABLED, "1"),
                  list_read, switch_read});
    const auto& list_written = answers[0];
    const auto& flag_written = answers[1];
    if (!succeeded(list_written) || !succeeded(flag_written)) {
        return overlay_error("secure-settings write failed");
    }

    const auto& list_back = answers[2];
    const auto& flag_back = answers[3];
    const bool verified = succeeded(list_back) && succeeded(flag_back) &&
                          accessibility_on(accessibility_entries(list_back->stdout_text), {component},
                                           flag_back->stdout_text);
    print_line(verified ? OVERLAY_VERIFIED
                        : "   [ERROR] floating overlay accessibility: read-back mismatch");
    // The list kept and the switch back at 0: the unit turns accessibility off again by itself.
    if (!verified && succeeded(flag_back) && text::trim(flag_back->stdout_text) == "0" && succeeded(list_back) &&
        holds_component(accessibility_entries(list_back->stdout_text), component)) {
        keep_failure(session.record, {FailureKind::overlay_not_kept,
                                      "служба оверлея не включилась: ГУ вернуло accessibility_enabled=0"});
    }
    return verified;
}

}  // namespace installer
