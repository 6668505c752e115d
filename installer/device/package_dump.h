// Readers of `dumpsys package PKG`: pure parsers on the report text, and thin
// functions that run the dumpsys and apply them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common.h"
#include "installer/device/unit_session.h"

namespace installer {

inline constexpr std::string_view ACCESSIBILITY_SERVICE_INTERFACE =
    "android.accessibilityservice.AccessibilityService";
inline constexpr std::string_view NOTIFICATION_LISTENER_INTERFACE =
    "android.service.notification.NotificationListenerService";

// Pure parsers. `combined` is stdout + "\n" + stderr of the dumpsys.
std::optional<VersionInfo> parse_installed_version_info(const std::string& package,
                                                        std::string_view combined);
std::set<std::string> parse_requested_permissions(std::string_view dump_stdout);
// Permissions the report lists as granted at install ("install permissions:"
// followed by "NAME: granted=true[, flags=[ ... ]]" lines): normal and
// signature permissions that Android gave when it installed the package.
std::set<std::string> parse_install_granted_permissions(std::string_view dump_stdout);
// Services of `package` that serve `interface_name`, written out in full, in
// order of discovery: from the "Service Resolver Table:" section (the form
// Android 9-12 print) and from "Service [P/.Cls]:" records (an older form).
std::vector<std::string> parse_declared_services(const std::string& package,
                                                 std::string_view dump_stdout,
                                                 std::string_view interface_name);

// Pure: the package's runtime permissions as its report lists them under
// its user ("runtime permissions:", "NAME: granted=BOOL, flags=[...]"),
// granted or not.
std::set<std::string> parse_runtime_permissions(std::string_view dump_stdout);
// Pure: the same runtime permissions, only those granted ("granted=true").
std::set<std::string> parse_granted_runtime_permissions(std::string_view dump_stdout);

// Pure: the protection of each permission a report's "Permissions:" records
// define ("Permission [NAME] (hash):" and its "... prot=LEVEL|FLAGS" line;
// PermissionManagerService dumpPermissions): the platform's in the report of
// the package "android", a package's own in its report.
std::map<std::string, std::string> parse_permission_records(std::string_view dump);

// Pure: the services `cmd -l` lists (cmds/cmd/cmd.cpp: "Currently running
// services:", then a name a line).
std::set<std::string> parse_service_list(std::string_view cmd_list_output);

// The answer to "dumpsys package PKG". What the readers take from it (the
// version, the manifest's permissions and services, the permissions given at
// install) changes only when the package is installed or removed, so a
// successful answer is kept (see kept_reads.h): until the next install or
// removal or the end of the action.
std::optional<CommandResult> read_package_report(UnitSession& session, const std::string& package);
std::vector<std::string> package_report_words(const std::string& package);

// Standard output of "dumpsys package PKG"; none when it could not be run or
// ended with a non-zero status.
std::optional<std::string> package_dump_stdout(UnitSession& session, const std::string& package);

std::optional<VersionInfo> get_installed_version_info(UnitSession& session, const std::string& package);
std::string format_version_info(const std::optional<VersionInfo>& info);
std::set<std::string> get_requested_permissions(UnitSession& session, const std::string& package);
std::vector<std::string> get_accessibility_services(UnitSession& session, const std::string& package);
std::vector<std::string> get_notification_listener_services(UnitSession& session, const std::string& package);
std::string _canonical_component(std::string_view value);

}  // namespace installer
