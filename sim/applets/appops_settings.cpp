// appops (cmd appops) and settings (cmd settings).
#include "sim/applets/android_tables.h"
#include "sim/applets/applets.h"

namespace headunit_applets {

namespace {

const char* const MODE_NAMES[] = {"allow", "ignore", "deny", "default", "foreground"};

bool valid_mode(const std::string& mode) {
    for (const char* name : MODE_NAMES) {
        if (mode == name) return true;
    }
    return false;
}

int appops_error(AppletIo& io, const std::string& message) {
    io.err += "Error: " + message + "\n";
    return 255;
}

// TimeUtils.formatDuration: "+1d2h3m4s5ms", leading zero fields left out.
std::string format_duration(double seconds) {
    long long ms = static_cast<long long>(seconds * 1000);
    if (ms < 0) ms = 0;
    std::string text = "+";
    const std::pair<long long, const char*> fields[] = {{86400000, "d"}, {3600000, "h"}, {60000, "m"}, {1000, "s"}};
    for (const auto& [size, unit_name] : fields) {
        if (ms >= size || text.size() > 1) {
            text += std::to_string(ms / size) + unit_name;
            ms %= size;
        }
    }
    return text + std::to_string(ms) + "ms";
}

bool missing_on_unit(const Unit& unit, const std::string& op_name) {
    for (const auto& missing : unit.traits.missing_app_ops) {
        const auto op = find_app_op(unit.state.sdk, missing);
        if (missing == op_name || (op && op->name == op_name)) return true;
    }
    return false;
}

// The op as the unit knows it: its release has it and the unit's build kept it.
std::optional<AppOpInfo> known_app_op(const Unit& unit, const std::string& word) {
    auto op = find_app_op(unit.state.sdk, word);
    if (op && missing_on_unit(unit, op->name)) op.reset();
    return op;
}

int appops_set(Unit& unit, const Args& operands, AppletIo& io) {
    if (operands.size() < 2) return appops_error(io, "Operation not specified.");
    const auto op = known_app_op(unit, operands[1]);
    if (!op) return appops_error(io, "Unknown operation string: " + operands[1]);
    if (operands.size() < 3) return appops_error(io, "Mode not specified.");
    if (!valid_mode(operands[2])) return appops_error(io, "Mode " + operands[2] + " is not valid");
    Package* package = find_package(unit.state, operands[0]);
    if (!package) return appops_error(io, "No UID for " + operands[0] + " in user 0");
    if (operands[2] == "default") package->appops.erase(op->name);
    else package->appops[op->name] = operands[2];
    return 0;
}

int appops_get(Unit& unit, const Args& operands, AppletIo& io) {
    if (operands.empty()) return appops_error(io, "No package specified.");
    std::optional<AppOpInfo> op;
    if (operands.size() > 1) {
        op = known_app_op(unit, operands[1]);
        if (!op) return appops_error(io, "Unknown operation string: " + operands[1]);
    }
    const Package* package = find_package(unit.state, operands[0]);
    if (!package) return appops_error(io, "No UID for " + operands[0] + " in user 0");
    // AppOpsService.Shell "get": "OP: MODE", then "; time=" and the time since
    // the last access (TimeUtils.formatDuration) and " ago" when there was one.
    bool printed = false;
    for (const auto& [name, mode] : package->appops) {
        if ((op && name != op->name) || missing_on_unit(unit, name)) continue;
        io.out += name + ": " + mode;
        if (const auto access = package->appop_access_times.find(name); access != package->appop_access_times.end())
            io.out += "; time=" + format_duration(unit.now - access->second) + " ago";
        io.out += "\n";
        printed = true;
    }
    if (!printed) {
        io.out += "No operations.\n";
        if (op) io.out += "Default mode: " + op->default_mode + "\n";
    }
    return 0;
}

std::vector<std::string> setting_namespaces() { return {"global", "secure", "system"}; }

}  // namespace

int run_appops(Unit& unit, const Args& args, AppletIo& io) {
    if (args.empty()) {
        io.out += "AppOps service (appops) commands:\n  help\n  start\n  stop\n  set\n  get\n  query-op\n  reset\n";
        return 0;
    }
    Args operands(args.begin() + 1, args.end());
    if (!operands.empty() && operands[0] == "--user" && unit.traits.no_appops_user_form)
        return appops_error(io, "Unknown option: --user");
    take_user_option(operands);
    if (args[0] == "set") return appops_set(unit, operands, io);
    if (args[0] == "get") return appops_get(unit, operands, io);
    if (args[0] == "reset") {
        for (auto& [name, package] : unit.state.packages) {
            if (operands.empty() || operands[0] == name) package.appops.clear();
        }
        io.out += "Reset all modes for: " + (operands.empty() ? std::string("all packages") : operands[0]) + "\n";
        return 0;
    }
    io.out += "Unknown command: " + args[0] + "\n";
    return 255;
}

int run_settings(Unit& unit, const Args& args, AppletIo& io) {
    Args words = args;
    take_user_option(words);
    if (words.size() < 2) {
        io.err += "Invalid arguments\n";
        return 255;
    }
    const std::string& verb = words[0];
    const std::string& space = words[1];
    if (!contains(setting_namespaces(), space)) {
        io.err += "Invalid namespace '" + space + "'\n";
        return 255;
    }
    auto& table = unit.state.settings[space];
    if (verb == "list") {
        for (const auto& [name, value] : table) io.out += name + "=" + value + "\n";
        return 0;
    }
    if (words.size() < 3) {
        io.err += "Invalid arguments\n";
        return 255;
    }
    const std::string& name = words[2];
    if (verb == "get") {
        const auto found = table.find(name);
        io.out += (found == table.end() ? std::string("null") : found->second) + "\n";
        return 0;
    }
    if (verb == "put") {
        if (words.size() < 4) {
            io.err += "Invalid arguments\n";
            return 255;
        }
        std::string value = words[3];
        // Some units switch accessibility off again at once (no service they accept).
        if (space == "secure" && name == "accessibility_enabled" && !unit.traits.accessibility_enabled_sticks)
            value = "0";
        table[name] = value;
        return 0;
    }
    if (verb == "delete") {
        io.out += "Deleted " + std::to_string(table.erase(name)) + " rows\n";
        return 0;
    }
    io.err += "Invalid command: " + verb + "\n";
    return 255;
}

}  // namespace headunit_applets
