#include "installer/inspect/probe_commands.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>

#include "installer/common.h"
#include "installer/device/provider_owner.h"
#include "installer/provisioning/full_pass.h"
#include "installer/provisioning/main_app_grants.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/wifi_policy.h"

namespace installer {

namespace {

using Words = std::vector<std::string>;

// Packages every Android unit has: their answers show the readers' forms
// whatever the unit holds of the suite.
const std::vector<std::string> PLATFORM_PACKAGES = {"android", "com.android.settings"};
// Where app-ops are read: a platform package (the suite may not be installed yet).
const std::string APPOPS_PACKAGE = "com.android.settings";
const std::vector<std::string> PROPERTIES = {"ro.build.version.release", "ro.build.version.sdk",
                                             "ro.product.manufacturer", "ro.product.model",
                                             "ro.build.fingerprint"};
// The properties the device row is judged on.
const std::vector<std::string> DEVICE_PROPERTIES = {"ro.build.version.release", "ro.build.version.sdk"};

// Every app-op name a provisioning pass sets, once each, in a stable order.
std::vector<std::string> appops_the_pass_sets() {
    std::set<std::string> names(CORVANE_APPOPS_ALLOW_MAX.begin(), CORVANE_APPOPS_ALLOW_MAX.end());
    for (const auto& extra : CORVANE_EXTRA_APPOPS) names.insert(extra.op);
    names.insert(WIFI_LOCKDOWN_APPOPS.begin(), WIFI_LOCKDOWN_APPOPS.end());
    names.insert({"ACTIVATE_VPN", "REQUEST_INSTALL_PACKAGES"});
    return {names.begin(), names.end()};
}

Words shell(std::initializer_list<std::string> words) {
    Words all{"shell"};
    all.insert(all.end(), words);
    return all;
}

bool among(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The rows judged on a package's path or report: `platform_row` for the
// platform packages, the versions row for the platform and the suite.
std::vector<std::string> package_rows(const std::string& package, const std::string& platform_row) {
    std::vector<std::string> rows;
    if (among(PLATFORM_PACKAGES, package)) rows.push_back(platform_row);
    if (among(probe_version_packages(), package)) rows.push_back("package_versions");
    return rows;
}

std::vector<ProbeRead> build_probe_reads() {
    std::vector<ProbeRead> reads = {{{"devices", "-l"}, {"device"}}};
    for (const auto& name : PROPERTIES) {
        reads.push_back({property_read(name), among(DEVICE_PROPERTIES, name) ? Words{"device"} : Words{}});
    }
    reads.push_back({package_list_read(), {"package_list"}});
    reads.push_back({user_package_list_read(), {"package_list"}});
    std::vector<std::string> packages = PLATFORM_PACKAGES;
    packages.push_back(CORVANE_MAIN_PKG);
    packages.push_back(CORVANE_LINK_PKG);
    for (const auto& package : packages) reads.push_back({package_path_read(package), package_rows(package, "package_path")});
    for (const auto& package : packages) {
        reads.push_back({package_report_read(package), package_rows(package, "permissions")});
    }
    for (auto& command : provider_owner_commands(CORVANE_APPSTORE_AUTHORITY)) {
        reads.push_back({std::move(command), {"provider_owner"}});
    }
    for (const auto& op : appops_the_pass_sets()) reads.push_back({shell({"appops", "get", APPOPS_PACKAGE, op}), {"appops"}});
    for (const auto& [name_space, name] : settings_written_by_pass()) {
        // The lists of enabled services also show the services readers a service to look for.
        const bool services =
            name_space == "secure" && (name == ENABLED_ACCESSIBILITY_SERVICES || name == ENABLED_NOTIFICATION_LISTENERS);
        reads.push_back({setting_read(name_space, name), services ? Words{"settings", "services"} : Words{"settings"}});
    }
    reads.push_back({service_list_read(), {"notification_command"}});
    reads.push_back({command_lookup_read("am"), {"activity_start"}});
    reads.push_back({command_lookup_read("monkey"), {"activity_start"}});
    return reads;
}

}  // namespace

const std::vector<ProbeRead>& probe_reads() {
    static const std::vector<ProbeRead> reads = build_probe_reads();
    return reads;
}

std::vector<std::vector<std::string>> probe_commands() {
    std::vector<Words> commands;
    commands.reserve(probe_reads().size());
    for (const auto& read : probe_reads()) commands.push_back(read.words);
    return commands;
}

std::vector<std::vector<std::string>> capability_reads(std::string_view id) {
    std::vector<Words> reads;
    for (const auto& read : probe_reads()) {
        if (std::find(read.rows.begin(), read.rows.end(), id) != read.rows.end()) reads.push_back(read.words);
    }
    return reads;
}

std::vector<std::vector<std::string>> probe_followup_commands(const UnitCapture& capture) {
    std::vector<Words> commands;
    for (const auto& setting : {ENABLED_ACCESSIBILITY_SERVICES, ENABLED_NOTIFICATION_LISTENERS}) {
        for (const auto& component : enabled_components(capture, setting)) {
            Words words = package_report_read(package_of(component));
            if (find_answer(capture, words) == nullptr &&
                std::find(commands.begin(), commands.end(), words) == commands.end()) {
                commands.push_back(std::move(words));
            }
        }
    }
    return commands;
}

std::vector<std::vector<std::string>> probe_session_reads() {
    std::vector<Words> reads;
    reads.reserve(DEVICE_PROPERTIES.size());
    for (const auto& name : DEVICE_PROPERTIES) reads.push_back(property_read(name));
    return reads;
}

const std::vector<std::string>& probe_version_packages() {
    static const std::vector<std::string> packages = {"android", CORVANE_MAIN_PKG, CORVANE_LINK_PKG};
    return packages;
}

std::vector<std::string> property_read(const std::string& name) { return shell({"getprop", name}); }

std::vector<std::string> package_list_read() { return shell({"pm", "list", "packages"}); }

std::vector<std::string> user_package_list_read() { return shell({"pm", "list", "packages", "-3"}); }

std::vector<std::string> package_path_read(const std::string& package) { return shell({"pm", "path", package}); }

std::vector<std::string> package_report_read(const std::string& package) {
    return shell({"dumpsys", "package", package});
}

std::vector<std::string> setting_read(const std::string& name_space, const std::string& name) {
    return shell({"settings", "get", name_space, name});
}

std::vector<std::string> service_list_read() { return shell({"cmd", "-l"}); }

std::vector<std::string> command_lookup_read(const std::string& name) { return shell({"command", "-v", name}); }

std::vector<std::string> enabled_components(const UnitCapture& capture, const std::string& setting) {
    const auto* answer = find_answer(capture, setting_read("secure", setting));
    if (answer == nullptr) return {};
    const auto set = parse_component_set(as_result(*answer));
    if (!set) return {};
    return {set->begin(), set->end()};
}

std::string package_of(const std::string& component) { return component.substr(0, component.find('/')); }

}  // namespace installer
