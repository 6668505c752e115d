#include "installer/device/package_dump.h"

#include <algorithm>

#include "installer/device/adb.h"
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

// A permission line names the permission first; newer units append
// attributes such as ": restricted=true".
std::string_view permission_name(std::string_view line) {
    const std::size_t end = line.find_first_of(": \t");
    return text::trim(line.substr(0, end));
}

std::optional<std::string> dumpsys_stdout(UnitSession& session, const std::string& package) {
    const auto result = run_adb_command(session, {"shell", "dumpsys", "package", package});
    if (!result || result->exit_status != 0) return std::nullopt;
    return result->stdout_text;
}

}  // namespace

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

std::vector<std::string> parse_declared_services(const std::string& package,
                                                 std::string_view dump_stdout,
                                                 std::string_view interface_name) {
    std::vector<std::string> components;
    const std::string own_prefix = package + "/";
    std::optional<std::string> current;
    for (const auto line : text::split_lines(dump_stdout)) {
        if (const auto record = service_record_in_line(line)) {
            current = std::string(text::trim(*record));
            continue;
        }
        if (!current) continue;
        if (text::contains(line, interface_name)) {
            auto component = component_of_service(package, *current);
            if (component.starts_with(own_prefix) && component.size() > own_prefix.size() &&
                std::find(components.begin(), components.end(), component) == components.end()) {
                components.push_back(std::move(component));
            }
            current.reset();
        } else if (text::trim(line).empty()) {
            current.reset();
        }
    }
    return components;
}

std::optional<VersionInfo> get_installed_version_info(UnitSession& session, const std::string& package) {
    const auto result = run_adb_command(session, {"shell", "dumpsys", "package", package});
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
    const auto dump = dumpsys_stdout(session, package);
    return dump ? parse_requested_permissions(*dump) : std::set<std::string>{};
}

std::vector<std::string> get_accessibility_services(UnitSession& session, const std::string& package) {
    const auto dump = dumpsys_stdout(session, package);
    if (!dump) return {};
    return parse_declared_services(package, *dump, ACCESSIBILITY_SERVICE_INTERFACE);
}

std::vector<std::string> get_notification_listener_services(UnitSession& session, const std::string& package) {
    const auto dump = dumpsys_stdout(session, package);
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
