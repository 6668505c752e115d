#include "installer/device/package_dump.h"

#include <algorithm>

#include "installer/device/adb.h"
#include "installer/device/kept_reads.h"
#include "installer/text.h"

namespace installer {

namespace {

// The digits right after the first "versionCode=" of the line that has any;
// none when no occurrence is followed by a digit or the number does not fit.
std::optional<std::int64_t> version_code_in_line(std::string_view line) {
    constexpr std::string_view key = "versionCode=";
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = line.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t i = at + key.size();
        if (const auto value = text::read_digits(line, i)) return value;
        from = i;
    }
}

// The bracketed text of the first "Service [TEXT]:" in the line (TEXT not
// empty, without "]"); none when there is no such record.
std::optional<std::string_view> service_record_in_line(std::string_view line) {
    constexpr std::string_view key = "Service [";
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = line.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        const std::size_t start = at + key.size();
        const std::size_t close = line.find(']', start);
        // Every later "Service [" before this "]" closes at the same place, so
        // the search resumes after it and stays linear.
        if (close == std::string_view::npos) return std::nullopt;
        if (close > start && close + 1 < line.size() && line[close + 1] == ':') {
            return line.substr(start, close - start);
        }
        from = close + 1;
    }
}

std::string component_of_service(const std::string& package, std::string_view service) {
    const std::size_t slash = service.find('/');
    if (slash == std::string_view::npos) return package + "/" + std::string(service);
    return _canonical_component(service);
}

// The "Service Resolver Table:" section of the report, where Android lists a
// package's services: under each intent key (the action, under "Non-Data
// Actions:"), one line per service filter,
//     "HASH P/.Cls filter HASH [permission NAME]",
// followed by the filter's own "Action: \"NAME\"" lines. The component is
// printed short when its class lies inside the package ("P/.Cls") and in full
// otherwise. A service serves the interface when it is listed under that
// action or one of its filter's actions names it.
struct ServiceTablePlace {
    bool in_table = false;
    std::string key;                       // the intent key the lines below are listed under
    std::optional<std::string> component;  // the service of the filter being read
};

// The component of a filter line "HASH COMPONENT filter HASH ...".
std::optional<std::string_view> filter_line_component(std::string_view trimmed) {
    const std::size_t first_blank = trimmed.find(' ');
    if (first_blank == std::string_view::npos) return std::nullopt;
    const std::string_view rest = trimmed.substr(first_blank + 1);
    const std::size_t second_blank = rest.find(' ');
    if (second_blank == std::string_view::npos) return std::nullopt;
    const std::string_view component = rest.substr(0, second_blank);
    const std::size_t slash = component.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == component.size() ||
        !rest.substr(second_blank + 1).starts_with("filter")) {
        return std::nullopt;
    }
    return component;
}

// Reads one line of the report; true when it belongs to the table. `add`
// receives each component (written out in full) that serves the interface.
template <typename Add>
bool read_service_table_line(ServiceTablePlace& place, std::string_view line,
                             std::string_view interface_name, const Add& add) {
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty() && !text::is_space(line.front())) {
        // A section title at the left margin opens or closes the table.
        place = {};
        place.in_table = trimmed.starts_with("Service Resolver Table:");
        return place.in_table;
    }
    if (!place.in_table) return false;
    constexpr std::string_view action_key = "Action: \"";
    if (trimmed.empty()) {
        place.component.reset();
    } else if (trimmed.starts_with(action_key)) {
        const std::string_view quoted = trimmed.substr(action_key.size());
        if (place.component && quoted.ends_with('"') &&
            quoted.substr(0, quoted.size() - 1) == interface_name) {
            add(*place.component);
        }
    } else if (const auto component = filter_line_component(trimmed)) {
        place.component = _canonical_component(*component);
        if (place.key == interface_name) add(*place.component);
    } else if (trimmed.ends_with(':')) {
        place.key = std::string(trimmed.substr(0, trimmed.size() - 1));
        place.component.reset();
    }
    return true;
}

// A permission line names the permission first; newer units append
// attributes such as ": restricted=true".
std::string_view permission_name(std::string_view line) {
    const std::size_t end = line.find_first_of(": \t");
    return text::trim(line.substr(0, end));
}

}  // namespace

std::optional<CommandResult> read_package_report(UnitSession& session, const std::string& package) {
    return read_kept(session, package_report_words(package));
}

std::vector<std::string> package_report_words(const std::string& package) {
    return {"shell", "dumpsys", "package", package};
}

std::optional<std::string> package_dump_stdout(UnitSession& session, const std::string& package) {
    const auto result = read_package_report(session, package);
    if (!result || result->exit_status != 0) return std::nullopt;
    return result->stdout_text;
}

std::optional<VersionInfo> parse_installed_version_info(const std::string& package,
                                                        std::string_view combined) {
    if (text::contains(combined, "Unable to find package") ||
        text::contains(text::ascii_lower(combined), "not found")) {
        return std::nullopt;
    }
    VersionInfo info;
    for (const auto line : text::split_lines(combined)) {
        if (!info.version_code && text::contains(line, "versionCode=")) {
            info.version_code = version_code_in_line(line);
        }
        if (!info.version_name && text::contains(line, "versionName=")) {
            info.version_name = std::string(text::trim(line.substr(line.find('=') + 1)));
        }
        if (info.version_code && info.version_name) break;
    }
    if (!info.version_code && !info.version_name) return std::nullopt;
    info.package = package;
    return info;
}

std::set<std::string> parse_requested_permissions(std::string_view dump_stdout) {
    std::set<std::string> permissions;
    bool in_section = false;
    for (const auto raw : text::split_lines(dump_stdout)) {
        if (!in_section) {
            in_section = text::contains(raw, "requested permissions:");
            continue;
        }
        const auto line = text::trim(raw);
        if (line.empty() || text::contains(line, "requested permissions:")) continue;
        if (line.starts_with("android.permission.") || text::contains(line, ".")) {
            const auto name = permission_name(line);
            if (!name.empty()) permissions.emplace(name);
            continue;
        }
        if (text::contains(line, "install permissions:") || text::contains(line, "User 0:") ||
            text::contains(line, "granted permissions:")) {
            break;
        }
    }
    return permissions;
}

namespace {

// The permissions of one "NAME: granted=BOOL[, flags=[ ... ]]" section of the
// package's record (the section ends at the first line of another kind); only
// those granted when `granted_only`.
std::set<std::string> permission_section(std::string_view dump_stdout, std::string_view heading, bool granted_only) {
    constexpr std::string_view granted = ": granted=true";
    std::set<std::string> permissions;
    bool in_section = false;
    for (const auto raw : text::split_lines(dump_stdout)) {
        const auto line = text::trim(raw);
        if (!in_section) {
            in_section = line == heading;
            continue;
        }
        const std::size_t at = line.find(": granted=");
        if (at == 0 || at == std::string_view::npos || text::contains(line.substr(0, at), " ")) {
            in_section = false;
            continue;
        }
        const std::string_view after = line.substr(at);
        if (!granted_only ||
            (after.starts_with(granted) && (after.size() == granted.size() || after[granted.size()] == ','))) {
            permissions.emplace(line.substr(0, at));
        }
    }
    return permissions;
}

}  // namespace

std::set<std::string> parse_install_granted_permissions(std::string_view dump_stdout) {
    return permission_section(dump_stdout, "install permissions:", true);
}

std::set<std::string> parse_runtime_permissions(std::string_view dump_stdout) {
    return permission_section(dump_stdout, "runtime permissions:", false);
}

std::set<std::string> parse_granted_runtime_permissions(std::string_view dump_stdout) {
    return permission_section(dump_stdout, "runtime permissions:", true);
}

std::map<std::string, std::string> parse_permission_records(std::string_view dump) {
    std::map<std::string, std::string> protections;
    std::string current;
    for (const auto raw : text::split_lines(dump)) {
        const auto line = text::trim(raw);
        if (line.starts_with("Permission [")) {
            const std::size_t close = line.find(']');
            current = close == std::string_view::npos ? std::string() : std::string(line.substr(12, close - 12));
            continue;
        }
        if (current.empty()) continue;
        // "uid=1000 gids=null type=0 prot=dangerous" (the record's own line).
        if (const std::size_t at = line.find("prot="); at != std::string_view::npos &&
                                                      (at == 0 || line[at - 1] == ' ')) {
            const auto rest = line.substr(at + 5);
            protections[current] = std::string(rest.substr(0, rest.find_first_of(" ,")));
            current.clear();
        } else if (raw.empty() || !text::is_space(raw.front())) {
            current.clear();
        }
    }
    return protections;
}

std::set<std::string> parse_service_list(std::string_view cmd_list_output) {
    std::set<std::string> names;
    for (const auto raw : text::split_lines(cmd_list_output)) {
        const auto line = text::trim(raw);
        if (line.empty() || line.ends_with(":")) continue;  // "Currently running services:"
        names.emplace(line);
    }
    return names;
}

std::vector<std::string> parse_declared_services(const std::string& package,
                                                 std::string_view dump_stdout,
                                                 std::string_view interface_name) {
    std::vector<std::string> components;
    const std::string own_prefix = package + "/";
    const auto add = [&](std::string component) {
        if (component.starts_with(own_prefix) && component.size() > own_prefix.size() &&
            std::find(components.begin(), components.end(), component) == components.end()) {
            components.push_back(std::move(component));
        }
    };
    ServiceTablePlace table;
    std::optional<std::string> current;
    for (const auto line : text::split_lines(dump_stdout)) {
        // A vendor build may print "Service [P/.Cls]:" records under the table's
        // heading too, so a line the table takes is still read as a record line.
        read_service_table_line(table, line, interface_name, add);
        if (const auto record = service_record_in_line(line)) {
            current = std::string(text::trim(*record));
            continue;
        }
        if (!current) continue;
        if (text::contains(line, interface_name)) {
            add(component_of_service(package, *current));
            current.reset();
        } else if (text::trim(line).empty()) {
            current.reset();
        }
    }
    return components;
}

std::optional<VersionInfo> get_installed_version_info(UnitSession& session, const std::string& package) {
    const auto result = read_package_report(session, package);
    if (!result || result->exit_status != 0) return std::nullopt;
    return parse_installed_version_info(package, combined_output(*result));
}

std::string format_version_info(const std::optional<VersionInfo>& info) {
    if (!info || (!info->package && !info->version_code && !info->version_name)) {
        return "not installed";
    }
    std::vector<std::string> parts;
    if (info->version_code) parts.push_back("versionCode=" + std::to_string(*info->version_code));
    if (info->version_name && !info->version_name->empty()) {
        parts.push_back("versionName=" + *info->version_name);
    }
    if (parts.empty()) return "installed, version unknown";
    return text::join(parts, ", ");
}

std::set<std::string> get_requested_permissions(UnitSession& session, const std::string& package) {
    const auto dump = package_dump_stdout(session, package);
    return dump ? parse_requested_permissions(*dump) : std::set<std::string>{};
}

std::vector<std::string> get_accessibility_services(UnitSession& session, const std::string& package) {
    const auto dump = package_dump_stdout(session, package);
    if (!dump) return {};
    return parse_declared_services(package, *dump, ACCESSIBILITY_SERVICE_INTERFACE);
}

std::vector<std::string> get_notification_listener_services(UnitSession& session, const std::string& package) {
    const auto dump = package_dump_stdout(session, package);
    if (!dump) return {};
    return parse_declared_services(package, *dump, NOTIFICATION_LISTENER_INTERFACE);
}

std::string _canonical_component(std::string_view value) {
    const std::size_t slash = value.find('/');
    if (value.empty() || slash == std::string_view::npos) return std::string(value);
    const auto package = value.substr(0, slash);
    const auto class_part = value.substr(slash + 1);
    std::string canonical(package);
    canonical += '/';
    if (class_part.starts_with(".")) canonical += package;
    canonical += class_part;
    return canonical;
}

}  // namespace installer
