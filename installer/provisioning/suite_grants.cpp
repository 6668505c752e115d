#include "installer/provisioning/suite_grants.h"

#include <set>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/package_dump.h"
#include "installer/provisioning/main_app_grants.h"
#include "installer/provisioning/package_grants.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"

namespace installer {

const std::vector<std::string> SATELLITE_PACKAGES = {CORVANE_LINK_PKG, "com.corvane.relay"};

namespace {

// Both forms, without and with an explicit user 0: units differ in which one
// reaches the package's user. Returns how many of the two runs succeeded.
int run_for_both_users(UnitSession& session, const std::vector<std::string>& head, const std::string& pkg,
                       const std::vector<std::string>& tail) {
    std::vector<std::string> plain = head;
    plain.push_back(pkg);
    plain.insert(plain.end(), tail.begin(), tail.end());
    std::vector<std::string> user0 = head;
    user0.insert(user0.end(), {"--user", "0", pkg});
    user0.insert(user0.end(), tail.begin(), tail.end());
    const bool first = succeeded(run_adb_command(session, plain));
    const bool second = succeeded(run_adb_command(session, user0));
    return static_cast<int>(first) + static_cast<int>(second);
}

}  // namespace

void apply_wifi_toolkit_pm_grants(UnitSession& session, const std::string& pkg) {
    if (!is_wifi_permission_allowed_package(pkg)) {
        print_line("   • WIFI_TOOLKIT pm grant skipped for " + pkg + ": Wi-Fi права только у Corvane");
        return;
    }
    int ok = 0;
    for (const auto& permission : CORVANE_PRIVILEGED_PM_GRANTS) {
        ok += run_for_both_users(session, {"shell", "pm", "grant"}, pkg, {permission});
    }
    const int failed = static_cast<int>(2 * CORVANE_PRIVILEGED_PM_GRANTS.size()) - ok;
    print_line("   • WIFI_TOOLKIT pm grant: ✓ " + std::to_string(ok) + " / ✗ " +
               std::to_string(failed) + " (signature-only часть всегда ✗ — норма)");
}

void apply_corvane_appops_allow_max(UnitSession& session, const std::string& pkg) {
    // The filtered set iterates in ascending code-point order.
    const std::set<std::string> ops = filter_wifi_appops(
        pkg, {CORVANE_APPOPS_ALLOW_MAX.begin(), CORVANE_APPOPS_ALLOW_MAX.end()});
    for (const auto& op : ops) run_for_both_users(session, {"shell", "appops", "set"}, pkg, {op, "allow"});
    print_line("   • appops allow max: " + std::to_string(ops.size()) + " ops применены");
    print_key_appops_status(session, pkg, CORVANE_KEY_APPOPS);
}

std::string appop_state_in_answer(std::string_view answer, std::string_view op) {
    for (const auto line : text::split_lines(text::trim(answer))) {
        if (text::contains(line, op)) return std::string(text::trim(line));
    }
    return "unknown";
}

void print_key_appops_status(UnitSession& session, const std::string& pkg, const std::vector<std::string>& ops) {
    std::vector<std::string> entries;
    for (const auto& op : ops) {
        const auto result = run_adb_command(session, {"shell", "appops", "get", pkg, op});
        const std::string answer = result ? combined_output(*result) : std::string();
        entries.push_back(op + "=" + appop_state_in_answer(answer, op));
    }
    print_line("   • key appops: " + text::join(entries, " | "));
}

bool grant_satellite_pkg(UnitSession& session, const std::string& pkg) {
    if (!is_pkg_installed(session, pkg)) return false;
    print_line("\n▶ Satellite-grants для: " + pkg);
    apply_corvane_appops_allow_max(session, pkg);
    const std::set<std::string> permissions =
        filter_wifi_pm_permissions(pkg, get_requested_permissions(session, pkg));
    for (const auto& permission : permissions) {
        run_for_both_users(session, {"shell", "pm", "grant"}, pkg, {permission});
    }
    add_to_idle_whitelists(session, pkg);
    print_line("   • requested permissions из манифеста: " + std::to_string(permissions.size()) +
               " обработано");
    return true;
}

}  // namespace installer
