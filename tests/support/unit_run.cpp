#include "tests/support/unit_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "installer/common.h"
#include "installer/device/adb.h"
#include "installer/device/unit_choice.h"

namespace unit_run {

namespace {

constexpr const char* ACCESSIBILITY_ACTION = "android.accessibilityservice.AccessibilityService";
constexpr const char* LISTENER_ACTION = "android.service.notification.NotificationListenerService";

// The braces around the action make it a JSON array of one element, while the outer name and value
// pairs become an object.
nlohmann::json service(const std::string& name, const char* action, const char* permission) {
    return {{"name", name}, {"actions", {action}}, {"permission", permission}};
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> split_output_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// An absent namespace or name gives the text "null", so a test compares strings in both cases. The
// state must hold "settings", and a value that is not a string throws.
std::string setting(const nlohmann::json& state, const std::string& name_space, const std::string& name) {
    const auto& settings = state.at("settings");
    if (!settings.contains(name_space) || !settings.at(name_space).contains(name)) return "null";
    return settings.at(name_space).at(name).get<std::string>();
}

}  // namespace

nlohmann::json app_entry(const AppSpec& app) {
    // Made an array up front so that an app without services gets [] rather than a JSON null.
    nlohmann::json services = nlohmann::json::array();
    for (const auto& name : app.accessibility_services) {
        services.push_back(
            service(name, ACCESSIBILITY_ACTION, "android.permission.BIND_ACCESSIBILITY_SERVICE"));
    }
    for (const auto& name : app.notification_listeners) {
        services.push_back(
            service(name, LISTENER_ACTION, "android.permission.BIND_NOTIFICATION_LISTENER_SERVICE"));
    }
    return {{"version_code", 7},
            {"version_name", "1.0.7"},
            {"requested_permissions", app.permissions},
            {"services", services}};
}

nlohmann::json unit_profile(const std::vector<AppSpec>& apps, const nlohmann::json& secure_settings,
                            const nlohmann::json& traits) {
    nlohmann::json packages = nlohmann::json::object();
    // Keyed by package name, so a repeated name keeps only the last app.
    for (const auto& app : apps) packages[app.name] = app_entry(app);
    nlohmann::json profile = {{"extends", "stock"}, {"packages", packages}, {"traits", traits}};
    // Indexing creates the "settings" object on demand; with no secure settings the profile has no
    // such key at all.
    if (!secure_settings.empty()) profile["settings"]["secure"] = secure_settings;
    return profile;
}

std::unique_ptr<pellaro_test::SimUnit> start_unit(const nlohmann::json& profile) {
    pellaro_test::SimOptions options;
    options.profile_json = profile.dump(2);
    auto unit = std::make_unique<pellaro_test::SimUnit>(options);
    use_adb(unit->adb_path);
    return unit;
}

std::vector<std::unique_ptr<pellaro_test::SimUnit>> start_units_on_one_server(
    const std::vector<nlohmann::json>& profiles) {
    std::vector<std::unique_ptr<pellaro_test::SimUnit>> units;
    for (const auto& profile : profiles) units.push_back(start_unit(profile));
    if (units.empty()) return units;
    // Each start_unit points the session at its own unit, so after the loop the last unit's adb
    // server is the one in use, and the others must be connected to it.
    const pellaro_test::SimUnit& server = *units.back();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // Repeated each round, so a connect that did not take the first time gets another try.
        for (const auto& unit : units) pellaro_test::run_adb(server, {"connect", unit->serial});
        std::size_t usable = 0;
        for (const auto& device : installer::parse_attached_devices(pellaro_test::run_adb(server, {"devices"}).out)) {
            if (device.state == "device") ++usable;
        }
        // Running out of time raises no error: the units are returned in whatever state adb lists
        // them.
        if (usable == units.size() || std::chrono::steady_clock::now() > deadline) break;
    }
    return units;
}

installer::UnitSession& unit_session() {
    // One session per thread: a unit started on one thread leaves the sessions of other threads as
    // they were.
    thread_local installer::UnitSession session;
    return session;
}

installer::UnitSession& use_adb(const std::string& adb_program) {
    installer::UnitSession& session = unit_session();
    // Assigned in place, so references handed out earlier stay valid but see the fresh values;
    // anything a test had changed in the session is lost.
    session = installer::UnitSession{};
    session.adb = adb_program;
    session.aapt = "/usr/bin/aapt";
    // The simulated unit needs no time to settle between steps.
    session.timing.wifi_pause = std::chrono::milliseconds(20);
    session.timing.after_launcher_stop = std::chrono::milliseconds(20);
    session.timing.before_start = std::chrono::milliseconds(20);
    return session;
}

UnitRun run_on_unit(const pellaro_test::SimUnit& unit, const std::function<void()>& operation) {
    // The journal covers the unit's whole life, so its length now marks where this operation's
    // calls begin: with 12 records before and 15 after, the run gets the last 3.
    const std::size_t calls_before = pellaro_test::read_journal(unit).size();
    testing::internal::CaptureStdout();
    try {
        operation();
    } catch (...) {
        // The capture has to end before the exception leaves, because GoogleTest allows only one
        // standard output capture at a time and the next run would abort.
        testing::internal::GetCapturedStdout();
        throw;
    }
    UnitRun run;
    run.lines = split_output_lines(testing::internal::GetCapturedStdout());
    auto calls = pellaro_test::read_journal(unit);
    run.calls.assign(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end());
    // The unit writes its state on the first applet call.
    std::ifstream state_file(unit.state_dir / "state.json", std::ios::binary);
    // Without the file the state stays null, and the setting lookups throw on a null state.
    if (state_file) run.state = nlohmann::json::parse(state_file);
    return run;
}

UnitRun run_on_unit(const pellaro_test::SimUnit& unit,
                    const std::function<void(installer::UnitSession& session)>& operation) {
    return run_on_unit(unit, [&] { operation(unit_session()); });
}

UnitRun run_on_unit(const pellaro_test::SimUnit& unit,
                    const std::function<void(installer::UnitSession& session, installer::ActionRecord& record)>& operation) {
    installer::ActionRecord record;
    return run_on_unit(unit, [&] { operation(unit_session(), record); });
}

std::vector<JournalRecord> calls_starting(const std::vector<JournalRecord>& calls,
                                          const std::vector<std::string>& head) {
    std::vector<JournalRecord> found;
    for (const auto& call : calls) {
        // The length check comes first so that the comparison cannot run past a shorter call; an
        // empty head matches every call.
        if (call.words.size() >= head.size() &&
            std::equal(head.begin(), head.end(), call.words.begin())) {
            found.push_back(call);
        }
    }
    return found;
}

bool only_reads(const std::vector<std::string>& w) {
    if (w.empty()) return false;
    // Missing words read as empty strings, so a call cut short, such as a bare "pm", matches no
    // verb and counts as a change.
    const auto at = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
    const std::string& tool = w.front();
    if (tool == "getprop" || tool == "dumpsys" || tool == "id" || tool == "echo") return true;
    if (tool == "pm") return at(1) == "list" || at(1) == "path";
    if (tool == "settings") {
        // The user option shifts the verb by two words: "settings --user 0 get secure x" has it at
        // index 3, "settings get secure x" at index 1.
        const std::string verb = at(1) == "--user" ? at(3) : at(1);
        return verb == "get" || verb == "list";
    }
    if (tool == "appops") return at(1) == "get";
    if (tool == "command") return at(1) == "-v";
    if (tool != "cmd") return false;
    if (at(1) == "-l") return true;
    if (at(1) == "appops") return at(2) == "get";
    if (at(1) == "package") return at(2) == "resolve-content-provider" || at(2) == "query-content-providers";
    return at(1) == "deviceidle" && at(2) == "whitelist" && w.size() == 3;  // "+P" or "-P" changes the list
}

std::string secure_setting(const nlohmann::json& state, const std::string& name) {
    return setting(state, "secure", name);
}

std::string global_setting(const nlohmann::json& state, const std::string& name) {
    return setting(state, "global", name);
}

int find_line(const std::vector<std::string>& lines, const std::string& line, int from) {
    // A negative start counts as 0. When a test passes an earlier result plus one to check order,
    // a miss (-1) therefore searches from the top, so that earlier result needs its own check.
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)] == line) return i;
    }
    return -1;
}

int find_prefix(const std::vector<std::string>& lines, const std::string& prefix, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
        // Searching backwards from position 0 tests the line's start alone; an empty prefix
        // matches the first line looked at.
        if (lines[static_cast<std::size_t>(i)].rfind(prefix, 0) == 0) return i;
    }
    return -1;
}

std::string no_unit_advice(const installer::UnitSession& session) {
    const std::string adb = "\"" + session.adb.string() + "\"";
    return "   Проверьте кабель USB (или " + adb + " connect АДРЕС для сети), включённую отладку по USB на ГУ и список "
           "устройств: " + adb + " devices (пункт 0 меню).";
}

}  // namespace unit_run
