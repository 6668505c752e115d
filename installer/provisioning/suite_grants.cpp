#include "installer/provisioning/suite_grants.h"

#include <memory>
#include <set>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/appop_mode.h"
#include "installer/device/package_dump.h"
#include "installer/provisioning/main_app_grants.h"
#include "installer/provisioning/package_grants.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"

namespace installer {

const std::vector<std::string> SATELLITE_PACKAGES = {CORVANE_LINK_PKG, "com.corvane.relay"};

namespace {

// Both forms, without and with an explicit user 0: units differ in which one
// reaches the package's user. `succeeded_runs` (when given) counts the runs
// that succeeded once the queue has run.
void run_for_both_users(CommandQueue& queue, const std::vector<std::string>& head, const std::string& pkg,
                        const std::vector<std::string>& tail, const std::shared_ptr<int>& succeeded_runs = {}) {
    std::vector<std::string> plain = head;
    plain.push_back(pkg);
    plain.insert(plain.end(), tail.begin(), tail.end());
    std::vector<std::string> user0 = head;
    user0.insert(user0.end(), {"--user", "0", pkg});
    user0.insert(user0.end(), tail.begin(), tail.end());
    CommandReply count;
    if (succeeded_runs) {
        count = [succeeded_runs](const std::optional<CommandResult>& result) {
            if (succeeded(result)) ++*succeeded_runs;
        };
    }
    queue_command(queue, std::move(plain), count);
    queue_command(queue, std::move(user0), count);
}

}  // namespace

void apply_wifi_toolkit_pm_grants(CommandQueue& queue, const std::string& pkg) {
    if (!is_wifi_permission_allowed_package(pkg)) {
        queue_step(queue, [pkg] {
            print_line("   • WIFI_TOOLKIT pm grant skipped for " + pkg + ": Wi-Fi права только у Corvane");
        });
        return;
    }
    const auto ok = std::make_shared<int>(0);
    for (const auto& permission : CORVANE_PRIVILEGED_PM_GRANTS) {
        run_for_both_users(queue, {"shell", "pm", "grant"}, pkg, {permission}, ok);
    }
    queue_step(queue, [ok] {
        const int failed = static_cast<int>(2 * CORVANE_PRIVILEGED_PM_GRANTS.size()) - *ok;
        print_line("   • WIFI_TOOLKIT pm grant: ✓ " + std::to_string(*ok) + " / ✗ " + std::to_string(failed) +
                   " (signature-only часть всегда ✗ — норма)");
    });
}

void apply_corvane_appops_allow_max(CommandQueue& queue, const std::string& pkg) {
    // The filtered set iterates in ascending code-point order.
    const std::set<std::string> ops = filter_wifi_appops(
        pkg, {CORVANE_APPOPS_ALLOW_MAX.begin(), CORVANE_APPOPS_ALLOW_MAX.end()});
    for (const auto& op : ops) run_for_both_users(queue, {"shell", "appops", "set"}, pkg, {op, "allow"});
    queue_step(queue, [count = ops.size()] {
        print_line("   • appops allow max: " + std::to_string(count) + " ops применены");
    });
    print_key_appops_status(queue, pkg, CORVANE_KEY_APPOPS);
}

std::string appop_state_in_answer(std::string_view answer, std::string_view op) {
    for (const auto line : text::split_lines(text::trim(answer))) {
        if (text::contains(line, op)) return std::string(text::trim(line));
    }
    // "No operations." names no op: the op's reader tells its mode.
    return parse_appop_mode(answer, op);
}

namespace {

// "SYSTEM_ALERT_WINDOW: allow" read for SYSTEM_ALERT_WINDOW is shown as
// "SYSTEM_ALERT_WINDOW=allow": the op is named once.
std::string key_appop_entry(const std::string& op, const std::string& state) {
    const std::string own = op + ":";
    if (!state.starts_with(own)) return op + "=" + state;
    return op + "=" + std::string(text::trim(std::string_view(state).substr(own.size())));
}

}  // namespace

void print_key_appops_status(CommandQueue& queue, const std::string& pkg, const std::vector<std::string>& ops) {
    const auto entries = std::make_shared<std::vector<std::string>>();
    for (const auto& op : ops) {
        queue_command(queue, {"shell", "appops", "get", pkg, op}, [entries, op](const auto& result) {
            const std::string answer = result ? combined_output(*result) : std::string();
            entries->push_back(key_appop_entry(op, appop_state_in_answer(answer, op)));
        });
    }
    queue_step(queue, [entries] { print_line("   • key appops: " + text::join(*entries, " | ")); });
}

void print_key_appops_status(UnitSession& session, const std::string& pkg, const std::vector<std::string>& ops) {
    CommandQueue queue;
    print_key_appops_status(queue, pkg, ops);
    run_queue(session, queue);
}

bool grant_satellite_pkg(UnitSession& session, const std::string& pkg) {
    if (!is_pkg_installed(session, pkg)) return false;
    print_line("\n▶ Satellite-grants для: " + pkg);
    // The manifest's permissions are read first: nothing queued here changes them.
    const std::set<std::string> permissions =
        filter_wifi_pm_permissions(pkg, get_requested_permissions(session, pkg));
    CommandQueue queue;
    apply_corvane_appops_allow_max(queue, pkg);
    for (const auto& permission : permissions) {
        run_for_both_users(queue, {"shell", "pm", "grant"}, pkg, {permission});
    }
    add_to_idle_whitelists(queue, pkg);
    queue_step(queue, [count = permissions.size()] {
        print_line("   • requested permissions из манифеста: " + std::to_string(count) + " обработано");
    });
    run_queue(session, queue);
    return true;
}

}  // namespace installer
