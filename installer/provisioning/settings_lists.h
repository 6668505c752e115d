// Component lists in secure settings: notification listeners and accessibility
// services, merged with what other apps already put there.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common.h"
#include "installer/device/adb_batch.h"
#include "installer/device/unit_session.h"

namespace installer {

// Secure settings that hold the lists (":"-separated component names), and
// the switch of the accessibility framework.
inline const std::string ENABLED_NOTIFICATION_LISTENERS = "enabled_notification_listeners";
inline const std::string ENABLED_ACCESSIBILITY_SERVICES = "enabled_accessibility_services";
inline const std::string ACCESSIBILITY_ENABLED = "accessibility_enabled";

bool enable_notification_listener(UnitSession& session, const std::string& component);

// The same queued with other independent commands: the list write (from
// `listed`, the list as the commands queued before leave it; updated) and
// the three allow requests. `allowed`, when given, says afterwards whether a
// request was accepted.
void queue_notification_listener(UnitSession& session, CommandQueue& queue, const std::string& component,
                                 std::optional<std::set<std::string>>& listed,
                                 const std::shared_ptr<bool>& allowed = {});
void ensure_notification_listeners(UnitSession& session, const std::vector<std::string>& components);
// The same queued (see queue_notification_listener).
void queue_listener_list(UnitSession& session, CommandQueue& queue, const std::vector<std::string>& components,
                         std::optional<std::set<std::string>>& listed);
bool ensure_corvane_floating_overlay_access(UnitSession& session);

// "settings get NAMESPACE NAME" and "settings put NAMESPACE NAME VALUE" on the unit.
std::optional<CommandResult> read_setting(UnitSession& session, const std::string& name_space, const std::string& name);
std::optional<CommandResult> write_setting(UnitSession& session, const std::string& name_space, const std::string& name,
                                           const std::string& value);
std::vector<std::string> setting_read_words(const std::string& name_space, const std::string& name);
std::vector<std::string> setting_write_words(const std::string& name_space, const std::string& name,
                                             const std::string& value);

struct SettingWrite {
    std::string name_space;
    std::string name;
    std::string value;
};
// Writes the settings in order, as one run of independent commands (outcomes
// are not checked).
void write_settings(UnitSession& session, const std::vector<SettingWrite>& writes);

// A component-list setting as the set of its ":"-separated parts, from the
// answer to "settings get" ("null" or an empty value is the empty set); no
// value when the read gave no result or a non-zero status, so that a failed
// read never replaces other apps' entries.
std::optional<std::set<std::string>> parse_component_set(const std::optional<CommandResult>& read);
// Adds each component that no entry already names: entries are compared as
// package + full class ("P/.Cls" and "P/P.Cls" are one component); entries of
// other apps stay as they are written. True when something was added.
bool add_components(std::set<std::string>& entries, const std::vector<std::string>& components);
// True when some entry names the component (compared as above).
bool holds_component(const std::vector<std::string>& entries, const std::string& component);
// Pure: whether the accessibility services are on as wanted: each component
// named by an entry of the list and the framework's switch (the answer to
// its "settings get") at 1. Nothing is written then: on a unit that turns
// the switch off again whenever it is written, a switch set by hand stays on.
bool accessibility_on(const std::vector<std::string>& entries, const std::vector<std::string>& components,
                      std::string_view switch_value);
// The set joined with ":" in ascending code-point order.
std::string component_list(const std::set<std::string>& components);
// Reads the secure setting; writes it joined with ":" in ascending code-point order.
std::optional<std::set<std::string>> read_component_set(UnitSession& session, const std::string& setting);
std::optional<CommandResult> write_component_set(UnitSession& session, const std::string& setting,
                                                 const std::set<std::string>& components);

}  // namespace installer
