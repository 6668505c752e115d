// am (cmd activity) and monkey: starting activities, stopping packages.
#include <algorithm>
#include <cstdlib>

#include "sim/applets/applets.h"

namespace headunit_applets {

namespace {

constexpr const char* ACTION_MAIN = "android.intent.action.MAIN";
constexpr const char* LAUNCH_FLAGS = "0x10000000";  // FLAG_ACTIVITY_NEW_TASK, added for a start from the shell

const std::vector<std::string> START_DENIED_FRAMES = {
    "com.android.server.wm.ActivityStackSupervisor.checkStartAnyActivityPermission(ActivityStackSupervisor.java:1043)",
    "com.android.server.wm.ActivityStarter.executeRequest(ActivityStarter.java:999)",
    "com.android.server.wm.ActivityStarter.execute(ActivityStarter.java:669)",
    "com.android.server.wm.ActivityTaskManagerService.startActivityAsUser(ActivityTaskManagerService.java:1096)",
    "com.android.server.am.ActivityManagerService.startActivityAsUserWithFeature(ActivityManagerService.java:3662)",
    "com.android.server.am.ActivityManagerShellCommand.runStartActivity(ActivityManagerShellCommand.java:544)",
    "com.android.server.am.ActivityManagerShellCommand.onCommand(ActivityManagerShellCommand.java:186)",
    "android.os.BasicShellCommandHandler.exec(BasicShellCommandHandler.java:98)",
};

struct Intent {
    std::string action;
    std::vector<std::string> categories;
    std::string data;
    std::string flags;      // shown once the activity manager added its launch flags
    std::string component;  // as given with -n
};

// Intent { act=... cat=[...] dat=... cmp=... } as am prints it.
std::string describe(const Intent& intent) {
    std::string text = "Intent {";
    if (!intent.action.empty()) text += " act=" + intent.action;
    if (!intent.categories.empty()) {
        text += " cat=[";
        for (std::size_t i = 0; i < intent.categories.size(); ++i) text += (i ? "," : "") + intent.categories[i];
        text += "]";
    }
    if (!intent.data.empty()) text += " dat=" + intent.data;
    if (!intent.flags.empty()) text += " flg=" + intent.flags;
    if (!intent.component.empty()) {
        const std::size_t slash = intent.component.find('/');
        text += " cmp=" + (slash == std::string::npos ? intent.component
                                                      : short_component(intent.component.substr(0, slash),
                                                                        full_component(intent.component).substr(slash + 1)));
    }
    return text + " }";
}

bool matches(const Component& activity, const Intent& intent) {
    if (!intent.action.empty() && !contains(activity.actions, intent.action)) return false;
    for (const auto& category : intent.categories) {
        if (!contains(activity.categories, category)) return false;
    }
    return !activity.actions.empty();
}

// The activity an implicit intent resolves to: system packages first, as the
// unit's default home and launcher apps are.
std::string resolve(const UnitState& state, const Intent& intent, const std::string& only_package) {
    for (bool system : {true, false}) {
        for (const auto& [name, package] : state.packages) {
            if (package.system != system || !package.installed) continue;
            if (!only_package.empty() && name != only_package) continue;
            for (const auto& activity : package.activities) {
                if (matches(activity, intent)) return name + "/" + full_class(name, activity.name);
            }
        }
    }
    return {};
}

void record_start(Unit& unit, const std::string& component) {
    unit.state.started_activities.push_back({component, unit.now});
    remove_value(unit.state.force_stopped, component.substr(0, component.find('/')));
}

// What the activity manager says when the activity already runs
// (ActivityManagerShellCommand.runStartActivity: START_TASK_TO_FRONT, or
// START_DELIVERED_TO_TOP for a single-top activity on top); it counts both as
// launched and ends with 0. Standard error unless -W, which is not used here.
const char* already_running_warning(const Unit& unit, const std::string& component) {
    const auto& started = unit.state.started_activities;
    const std::string pkg = component.substr(0, component.find('/'));
    const bool running = !contains(unit.state.force_stopped, pkg) &&
                         std::any_of(started.begin(), started.end(),
                                     [&](const StartedActivity& entry) { return entry.component == component; });
    if (!running) return nullptr;
    if (started.back().component == component && contains(unit.traits.single_top_packages, pkg)) {
        return "Warning: Activity not started, intent has been delivered to currently running top-most instance.\n";
    }
    return "Warning: Activity not started, its current task has been brought to the front\n";
}

bool activity_exists(const UnitState& state, const std::string& component) {
    const std::size_t slash = component.find('/');
    if (slash == std::string::npos) return false;
    const std::string name = component.substr(0, slash);
    const auto found = state.packages.find(name);
    if (found == state.packages.end() || !found->second.installed) return false;
    for (const auto& activity : found->second.activities) {
        if (name + "/" + full_class(name, activity.name) == component) return true;
    }
    return false;
}

int start(Unit& unit, Args args, AppletIo& io) {
    take_user_option(args);
    Intent intent;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool has_value = i + 1 < args.size();
        if (option == "-n" && has_value) intent.component = args[++i];
        else if (option == "-a" && has_value) intent.action = args[++i];
        else if (option == "-c" && has_value) intent.categories.push_back(args[++i]);
        else if (option == "-d" && has_value) intent.data = args[++i];
        else if ((option == "-t" || option == "-f" || option == "--start-profiler" || option == "-P") && has_value) ++i;
        else if ((option == "--es" || option == "--ei" || option == "--ez" || option == "--el") && i + 2 < args.size())
            i += 2;
        else if (option[0] == '-') continue;  // -W, -S, -D and friends change nothing here
        else intent.component = option;
    }
    io.out += "Starting: " + describe(intent) + "\n";
    if (!intent.component.empty()) {
        const std::string component = full_component(intent.component);
        if (!activity_exists(unit.state, component)) {
            io.err += "Error type 3\n";
            io.err += "Error: Activity class {" + component + "} does not exist.\n";
            return 0;  // am reports the error in its output and still ends with 0
        }
        const std::string pkg = component.substr(0, component.find('/'));
        if (contains(unit.traits.am_start_denied, pkg)) {
            // The activity is not exported to the shell's uid. This unit's shell
            // loses the exception's status: the text is the only sign.
            Intent launched = intent;
            launched.flags = LAUNCH_FLAGS;
            java_exception(unit, io, "java.lang.SecurityException",
                           "Permission Denial: starting " + describe(launched) + " from null (pid=" +
                               std::to_string(4000 + static_cast<long long>(unit.now) % 20000) +
                               ", uid=2000) not exported from uid " + std::to_string(unit.state.packages[pkg].uid),
                           START_DENIED_FRAMES);
            return 0;
        }
        if (const char* warning = already_running_warning(unit, component)) {
            (unit.traits.am_start_warnings_on_stdout ? io.out : io.err) += warning;
        }
        record_start(unit, component);
        return 0;
    }
    const std::string resolved = resolve(unit.state, intent, {});
    if (resolved.empty()) {
        Intent launched = intent;
        launched.flags = LAUNCH_FLAGS;
        io.err += "Error: Activity not started, unable to resolve " + describe(launched) + "\n";
        return 0;
    }
    record_start(unit, resolved);
    return 0;
}

int stop(Unit& unit, Args args, bool kill) {
    take_user_option(args);
    for (const auto& word : args) {
        if (word.empty() || word[0] == '-') continue;
        if (!find_package(unit.state, word)) continue;
        add_unique(kill ? unit.state.killed : unit.state.force_stopped, word);
    }
    return 0;
}

}  // namespace

int run_am(Unit& unit, const Args& args, AppletIo& io) {
    if (args.empty()) {
        io.err += "Error: no command specified\n";
        return 255;
    }
    const Args rest(args.begin() + 1, args.end());
    if (args[0] == "start" || args[0] == "start-activity") return start(unit, rest, io);
    if (args[0] == "force-stop") return stop(unit, rest, false);
    if (args[0] == "kill") return stop(unit, rest, true);
    io.out += "Unknown command: " + args[0] + "\n";
    return 255;
}

int run_monkey(Unit& unit, const Args& args, AppletIo& io) {
    // The monkey script echoes its words before the tool starts.
    for (const auto& word : args) io.out += "  bash arg: " + word + "\n";
    std::string package;
    Intent intent;
    intent.action = ACTION_MAIN;
    int events = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-p" && i + 1 < args.size()) package = args[++i];
        else if (args[i] == "-c" && i + 1 < args.size()) intent.categories.push_back(args[++i]);
        else if (args[i] == "--throttle" || args[i] == "-s" || args[i] == "--pct-syskeys") ++i;
        else if (!args[i].empty() && args[i][0] != '-') events = std::atoi(args[i].c_str());
    }
    if (intent.categories.empty()) intent.categories = {"android.intent.category.LAUNCHER"};
    if (events <= 0) {
        io.err += "** Error: Count not specified\n";
        return 1;
    }
    if (contains(unit.traits.am_start_denied, package)) {
        // The unit refuses the shell's starts of the package by any path: the
        // monkey's start meets the same denial and the run ends as crashed.
        io.err += "** Monkey aborted due to error.\n";
        return 251;
    }
    const std::string activity = package.empty() ? std::string() : resolve(unit.state, intent, package);
    if (activity.empty()) {
        // Monkey.getMainApps prints this on standard output; run() returns -4.
        io.out += "** No activities found to run, monkey aborted.\n";
        return 252;
    }
    record_start(unit, activity);
    io.out += "Events injected: " + std::to_string(events) + "\n";
    io.out += "## Network stats: elapsed time=" + std::to_string(20 + events) +
              "ms (0ms mobile, 0ms wifi, " + std::to_string(20 + events) + "ms not connected)\n";
    return 0;
}

}  // namespace headunit_applets
