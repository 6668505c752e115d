// pm (cmd package): install, uninstall, list, path, grant/revoke and the
// provider queries, with the package manager's own answers.
#include <filesystem>
#include <system_error>

#include "sim/applets/android_tables.h"
#include "sim/applets/apk_reader.h"
#include "sim/applets/applets.h"
#include "sim/applets/package_dump.h"
#include "sim/server/device_path.h"

namespace headunit_applets {

namespace fs = std::filesystem;

namespace {

// Shared by all the exceptions that grant_or_revoke reports, so a failed revoke shows the same
// trace as a failed grant. The innermost call comes first, because java_exception prints the
// frames in the order given.
const std::vector<std::string> PERMISSION_FRAMES = {
    "com.android.server.pm.permission.BasePermission.enforceDeclaredUsedAndRuntimeOrDevelopment(BasePermission.java:406)",
    "com.android.server.pm.permission.PermissionManagerService.grantRuntimePermissionInternal(PermissionManagerService.java:1517)",
    "com.android.server.pm.PackageManagerShellCommand.runGrantRevokePermission(PackageManagerShellCommand.java:2287)",
    "com.android.server.pm.PackageManagerShellCommand.onCommand(PackageManagerShellCommand.java:232)",
    "android.os.BasicShellCommandHandler.exec(BasicShellCommandHandler.java:98)",
};

// Reports on the error stream, while failure below writes its verdict to standard output. Both
// return 1, so a caller can return their result directly.
int unknown_option(AppletIo& io, const std::string& option) {
    io.err += "Error: Unknown option: " + option + "\n";
    return 1;
}

int failure(AppletIo& io, const std::string& reason) {
    io.out += "Failure [" + reason + "]\n";
    return 1;
}

// The directory has to exist before canonical is called, because canonical throws on a missing
// path. The result is absolute and free of symbolic links, as the base for mapping device paths.
fs::path fs_root(const Unit& unit) {
    fs::create_directories(unit.files.fs_root);
    return fs::canonical(unit.files.fs_root);
}

std::string code_folder(const std::string& code_path) { return code_path.substr(0, code_path.rfind('/')); }

// Removes an installed copy of an APK that lives in the unit's /data/app.
void remove_installed_copy(const Unit& unit, const std::string& code_path) {
    // A prefix test: rfind with start position 0 can match only at the beginning. An APK
    // elsewhere, such as one on the system image, is left in place.
    if (code_path.rfind("/data/app/", 0) != 0) return;
    const auto mapped = headunit_sim::map_device_path(fs_root(unit), code_folder(code_path));
    std::error_code ec;
    // Removes the whole folder around the APK, not just base.apk. The error_code overload keeps a
    // failed deletion from throwing, so the install or uninstall in progress carries on.
    if (!mapped.host_path.empty()) fs::remove_all(mapped.host_path, ec);
}

// Finds another package that already serves the authority. Skipping except lets an update keep the
// authorities of its own earlier version. Packages with a cleared installed flag still count as
// holders.
const Package* authority_holder(const UnitState& state, const std::string& authority, const std::string& except) {
    for (const auto& [name, package] : state.packages) {
        if (name == except) continue;
        for (const auto& provider : package.providers) {
            if (contains(provider.authorities, authority)) return &package;
        }
    }
    return nullptr;
}

// The first reason the package manager refuses `apk`, or empty text.
std::string install_refusal(const Unit& unit, const Package& apk, const Package* existing, bool allow_test,
                            bool replace, bool allow_downgrade, const std::string& new_code_path) {
    // Only wording for the SDK message below; no such file is created here. The number is the
    // current time cut to its last nine digits, so 1700000123 gives vmdl700000123.tmp, without
    // leading zeros if the remainder is shorter.
    const std::string session_apk = "/data/app/vmdl" + std::to_string(static_cast<long long>(unit.now) % 1000000000) +
                                    ".tmp/base.apk";
    // The order of the checks decides which reason is reported when several apply: a test-only APK
    // that also needs a newer SDK is refused as test-only.
    if (apk.test_only && !allow_test) return "INSTALL_FAILED_TEST_ONLY: installPackageLI";
    if (apk.min_sdk > unit.state.sdk) {
        return "INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: " + session_apk +
               " (at Binary XML file line #7): Requires newer sdk version #" + std::to_string(apk.min_sdk) +
               " (current version is #" + std::to_string(unit.state.sdk) + ")";
    }
    // A package whose installed flag was cleared may come back even with replacing refused. Its
    // record still exists, though, so the version and signer checks below apply to it.
    if (existing && existing->installed && !replace)
        return "INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install " + apk.name + " without first uninstalling.";
    // Only a strictly lower version code is a downgrade; installing the same version again passes.
    if (existing && apk.version_code < existing->version_code && !allow_downgrade)
        return "INSTALL_FAILED_VERSION_DOWNGRADE";
    if (existing && existing->signer != apk.signer) {
        return "INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package " + apk.name +
               " signatures do not match previously installed version; ignoring!";
    }
    for (const auto& declared : apk.declared_permissions) {
        const auto known = find_permission(unit.state, declared.name);
        // A package may declare its own permission again, and one owned by another package if both
        // have the same signer. An owner that is not among the unit's packages has no signer to
        // compare, so that case is refused.
        if (known && known->owner != apk.name) {
            const auto owner = unit.state.packages.find(known->owner);
            if (owner == unit.state.packages.end() || owner->second.signer != apk.signer) {
                return "INSTALL_FAILED_DUPLICATE_PERMISSION: Package " + apk.name +
                       " attempting to redeclare permission " + declared.name + " already owned by " + known->owner;
            }
        }
    }
    for (const auto& provider : apk.providers) {
        for (const auto& authority : provider.authorities) {
            if (const Package* holder = authority_holder(unit.state, authority, apk.name)) {
                return "INSTALL_FAILED_CONFLICTING_PROVIDER: Package couldn't be installed in " +
                       code_folder(new_code_path) + ": Can't install because provider name " + authority +
                       " (in package " + apk.name + ") is already used by " + holder->name;
            }
        }
    }
    return {};
}

// Works in three stages: read the options, check the APK, then copy it and write the record.
// Package records are touched only after the file copy, so a refusal, or an exception from
// copy_file, leaves the old record as it was.
int install(Unit& unit, Args args, AppletIo& io) {
    std::string installer;
    bool grant_all = false, allow_test = false, replace = true, allow_downgrade = false;
    std::size_t i = 0;
    // Stops at the first word that is not an option and leaves i on it as the APK path. A lone "-"
    // counts as such a word because of the size test.
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
        const std::string& option = args[i];
        if (option == "-i") {
            if (unit.traits.pm_rejects_installer_option) return unknown_option(io, option);
            // Moves on to the value, and the comparison catches -i as the last word. The trait
            // check comes first, so a unit that rejects the option does so whether or not a value
            // follows.
            if (++i == args.size()) {
                io.err += "Error: no value specified for -i\n";
                return 1;
            }
            installer = args[i];
        } else if (option == "-g") {
            grant_all = true;
        } else if (option == "-t") {
            allow_test = true;
        } else if (option == "-R") {
            replace = false;
        } else if (option == "-d") {
            allow_downgrade = true;
        } else if (option == "--user" || option == "-p" || option == "--install-location" || option == "--abi" ||
                   option == "-S" || option == "--originating-uri" || option == "--referrer" ||
                   option == "--install-reason" || option == "--pkg") {
            ++i;  // options with a value the simulated unit does not act on
        } else if (option != "-r" && option != "-f" && option != "-l" && option != "-s" && option != "--full" &&
                   option != "--dont-kill" && option != "--force-sdk" && option != "--instant" &&
                   option != "--restrict-permissions") {
            return unknown_option(io, option);
        }
        // -r is accepted and ignored: since Android 9 replacing is the default and -R refuses it.
    }
    // The test is >= because skipping a value can carry i past the end: with --user as the sole
    // word, i goes from 0 to 1 in the branch and to 2 in the loop header, while the size is 1.
    if (i >= args.size()) {
        io.err += "Error: must either specify a package size or an APK file\n";
        return 1;
    }
    const std::string device_path = args[i];
    const auto mapped = headunit_sim::map_device_path(fs_root(unit), device_path);
    std::error_code ec;
    // symlink_status does not follow a link in the last path component, so a link is refused even
    // if it points to a regular file. A missing file also fails the test, without an exception.
    if (mapped.host_path.empty() || !fs::is_regular_file(fs::symlink_status(mapped.host_path, ec))) {
        io.err += "Error: Unable to open file: " + device_path + "\n";
        io.err += "Consider using a file under /data/local/tmp/\n";
        io.err += "Error: Can't open file: " + device_path + "\n";
        return 1;
    }
    const ApkRead read = read_apk(mapped.host_path);
    if (!read.package) {
        return failure(io, "INSTALL_FAILED_INVALID_APK: Failed to parse " + device_path +
                               (read.error.empty() ? "" : ": " + read.error));
    }
    // Starts from what the APK itself provides; the code path, installer, uid and times belong to
    // this unit and are filled in below.
    Package apk = *read.package;
    Package* existing = find_package(unit.state, apk.name);
    std::string code_path = "/data/app/" + apk.name + "-1/base.apk";
    // Switches between the -1 and -2 folders on successive updates. The new copy must not share a
    // folder with the old one, because remove_installed_copy deletes the old folder after the new
    // file is in place.
    if (existing && existing->code_path == code_path) code_path = "/data/app/" + apk.name + "-2/base.apk";
    const std::string refusal =
        install_refusal(unit, apk, existing, allow_test, replace, allow_downgrade, code_path);
    if (!refusal.empty()) return failure(io, refusal);

    const auto copy = headunit_sim::map_device_path_for_writing(fs_root(unit), code_path);
    if (copy.host_path.empty()) return failure(io, "INSTALL_FAILED_INSUFFICIENT_STORAGE");
    // The copy comes before the old folder is removed, since the APK being installed may itself be
    // the installed copy. Overwriting deals with a base.apk left over at the target.
    fs::copy_file(mapped.host_path, copy.host_path, fs::copy_options::overwrite_existing);

    apk.code_path = code_path;
    apk.installer = installer;
    apk.last_update_time = unit.now;
    if (existing) {
        // What an update must keep is read from the old record here, before the assignment to
        // state.packages overwrites the record that existing points to.
        remove_installed_copy(unit, existing->code_path);
        // Keeping the system flag matters to uninstall, which only marks system packages as not
        // installed instead of removing them.
        apk.system = existing->system;
        apk.uid = existing->uid;
        apk.first_install_time = existing->first_install_time;
        apk.appops = existing->appops;
        for (const auto& permission : existing->granted_permissions) {
            // A grant survives the update only if the new version still requests the permission.
            if (contains(apk.requested_permissions, permission)) apk.granted_permissions.push_back(permission);
        }
    } else {
        // Only a new package uses up a uid, so an update leaves the counter alone.
        apk.uid = unit.state.next_uid++;
        apk.first_install_time = unit.now;
    }
    if (grant_all) {
        for (const auto& permission : apk.requested_permissions) {
            const auto info = find_permission(unit.state, permission);
            // The -g option covers runtime permissions the unit knows and skips the rest.
            // add_unique is needed because an update may have carried the same grant over already.
            if (info && is_runtime(info->protection)) add_unique(apk.granted_permissions, permission);
        }
    }
    unit.state.packages[apk.name] = apk;
    io.out += "Success\n";
    return 0;
}

// Removes an ordinary package completely, with or without --user. A system package keeps its
// record and needs --user, which merely clears its installed flag.
int uninstall(Unit& unit, Args args, AppletIo& io) {
    // Has to run first, so that the value of a leading --user is not taken for the package name.
    // args is this function's own copy, so erasing from it does not affect the caller.
    const auto user = take_user_option(args);
    std::size_t i = 0;
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') i += args[i] == "--versionCode" ? 2 : 1;
    // The loop above steps over --versionCode together with its value, which can leave i one past
    // the end, hence >= here.
    if (i >= args.size()) {
        io.err += "Error: package name not specified\n";
        return 1;
    }
    if (unit.traits.pm_uninstall_silent) return 0;  // no verdict at all, and the package stays
    const std::string& name = args[i];
    Package* package = find_package(unit.state, name);
    // With --user, a package already marked as not installed is reported as such, and a missing
    // user value reads as 0. Without --user, it passes this test and meets the system check below.
    if (!package || (user && !package->installed)) {
        return failure(io, user ? "not installed for " + (user->empty() ? std::string("0") : *user)
                                : "DELETE_FAILED_INTERNAL_ERROR");
    }
    if (package->system) {
        if (!user) return failure(io, "DELETE_FAILED_INTERNAL_ERROR");
        package->installed = false;  // a system package stays on the system image
    } else {
        // The files go first, because the code path is read from the record that forget_package
        // erases.
        remove_installed_copy(unit, package->code_path);
        forget_package(unit.state, name);
    }
    io.out += "Success\n";
    return 0;
}

// Prints one line per matching package in the order of state.packages. An unknown list type
// returns 255, but an unknown option returns 1.
int list(Unit& unit, Args args, AppletIo& io) {
    take_user_option(args);
    if (args.empty() || (args[0] != "packages" && args[0] != "package")) {
        io.err += "Error: unknown list type '" + (args.empty() ? std::string() : args[0]) + "'\n";
        return 255;
    }
    bool show_path = false, system_only = false, user_only = false, show_installer = false, show_uninstalled = false,
         show_uid = false;
    std::string filter;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // A word that is no option becomes the name filter, and the last one wins. An empty word
        // also lands there, since option[0] is then the null character, and it filters nothing.
        // The value after --uid is skipped without narrowing the list.
        const std::string& option = args[i];
        if (option == "-f") show_path = true;
        else if (option == "-s") system_only = true;
        else if (option == "-3") user_only = true;
        else if (option == "-i") show_installer = true;
        else if (option == "-u") show_uninstalled = true;
        else if (option == "-U") show_uid = true;
        else if (option == "-d" || option == "-e" || option == "-a") continue;
        else if (option == "--uid" && i + 1 < args.size()) ++i;
        else if (option[0] == '-') return unknown_option(io, option);
        else filter = option;
    }
    for (const auto& [name, package] : unit.state.packages) {
        // The two limits exclude each other, so giving -s and -3 together lists nothing.
        if ((system_only && !package.system) || (user_only && package.system)) continue;
        if (!package.installed && !show_uninstalled) continue;
        // The filter matches anywhere in the name, not just at its start.
        if (!filter.empty() && name.find(filter) == std::string::npos) continue;
        io.out += "package:";
        if (show_path) io.out += package.code_path + "=";
        io.out += name;
        if (show_installer) io.out += "  installer=" + (package.installer.empty() ? "null" : package.installer);
        if (show_uid) io.out += " uid:" + std::to_string(package.uid);
        io.out += "\n";
    }
    return 0;
}

int path(Unit& unit, Args args, AppletIo& io) {
    take_user_option(args);
    if (args.empty()) {
        io.err += "Error: package name not specified\n";
        return 1;
    }
    const Package* package = find_package(unit.state, args[0]);
    // Unlike a missing argument, an unknown or uninstalled package gives no message, just the exit
    // code.
    if (!package || !package->installed) return 1;
    io.out += "package:" + package->code_path + "\n";
    return 0;
}

// Checks from the outside in: package, permission, request, then kind of permission. The first
// failing check decides the exception, and the grant list changes only when all have passed.
// Success prints nothing.
int grant_or_revoke(Unit& unit, Args args, AppletIo& io, bool grant) {
    take_user_option(args);
    if (args.empty()) {
        io.err += "Error: no package specified\n";
        return 1;
    }
    if (args.size() < 2) {
        io.err += "Error: no permission specified\n";
        return 1;
    }
    const std::string& name = args[0];
    const std::string& permission = args[1];
    Package* package = find_package(unit.state, name);
    if (!package || !package->installed)
        return java_exception(unit, io, "java.lang.IllegalArgumentException", "Unknown package: " + name, PERMISSION_FRAMES);
    const auto info = find_permission(unit.state, permission);
    if (!info) {
        return java_exception(unit, io, "java.lang.IllegalArgumentException", "Unknown permission: " + permission,
                              PERMISSION_FRAMES);
    }
    if (!contains(package->requested_permissions, permission)) {
        return java_exception(unit, io, "java.lang.SecurityException",
                              "Package " + name + " has not requested permission " + permission, PERMISSION_FRAMES);
    }
    // Runtime and development permissions can be changed on any unit. Other kinds are refused only
    // where the trait asks for it; elsewhere the change is recorded like the rest.
    if (!is_runtime(info->protection) && !is_development(info->protection) && unit.traits.refuse_signature_permissions) {
        return java_exception(unit, io, "java.lang.SecurityException",
                              "Permission " + permission + " requested by " + name +
                                  " is not a changeable permission type",
                              PERMISSION_FRAMES);
    }
    if (grant) add_unique(package->granted_permissions, permission);
    else remove_value(package->granted_permissions, permission);
    return 0;
}

// Both pointers refer into the unit's state, so a match must not be kept across a change to the
// packages.
struct ProviderMatch {
    const Package* package;
    const Provider* provider;
};

// An empty authority matches every provider, which query_content_providers uses to list them all.
// A provider is added once, however many authorities it has.
std::vector<ProviderMatch> providers_with(const UnitState& state, const std::string& authority) {
    std::vector<ProviderMatch> matches;
    for (const auto& [name, package] : state.packages) {
        for (const auto& provider : package.providers) {
            if (authority.empty() || contains(provider.authorities, authority)) matches.push_back({&package, &provider});
        }
    }
    return matches;
}

int resolve_content_provider(Unit& unit, Args args, AppletIo& io) {
    take_user_option(args);
    bool brief = false;
    std::string authority;
    for (const auto& word : args) {
        if (word == "--brief") brief = true;
        else if (word.size() > 1 && word[0] == '-') return unknown_option(io, word);
        else authority = word;
    }
    const auto matches = providers_with(unit.state, authority);
    // The empty authority needs its own test, because providers_with would answer it with all
    // providers and the first would be reported as a match.
    if (authority.empty() || matches.empty()) {
        io.err += "Error: no content provider found for authority " + authority + "\n";
        return 1;
    }
    // If several packages serve the authority, the first in the order of state.packages wins.
    const auto& [package, provider] = matches.front();
    if (!brief) {
        io.out += "ProviderInfo{name=" + authority + " className=" + full_class(package->name, provider->name) + "}\n";
        io.out += "  packageName=" + package->name + "\n";
    }
    io.out += short_component(package->name, provider->name) + "\n";
    return 0;
}

// Without --authority it lists all providers. Plain words are rejected like unknown options, and
// so is --authority or --query-flags as the last word, since its value is missing.
int query_content_providers(Unit& unit, Args args, AppletIo& io) {
    take_user_option(args);
    bool components = false;
    std::string authority;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--components") components = true;
        else if (args[i] == "--brief") continue;
        else if (args[i] == "--query-flags" && i + 1 < args.size()) ++i;
        else if (args[i] == "--authority" && i + 1 < args.size()) authority = args[++i];
        else return unknown_option(io, args[i]);
    }
    const auto matches = providers_with(unit.state, authority);
    // Finding nothing is a normal answer here, on standard output with code 0, whereas
    // resolve_content_provider treats it as an error.
    if (matches.empty()) {
        io.out += "No content providers found\n";
        return 0;
    }
    // With --components both the count line and the indent go, leaving one bare component name per
    // line.
    if (!components) io.out += std::to_string(matches.size()) + " content providers found:\n";
    for (const auto& [package, provider] : matches)
        io.out += (components ? "" : "  ") + short_component(package->name, provider->name) + "\n";
    return 0;
}

}  // namespace

// Writes to standard output and returns 255, unlike unknown_option, which uses the error stream
// and returns 1.
int unknown_command(AppletIo& io, const std::string& command) {
    io.out += "Unknown command: " + command + "\n";
    return 255;
}

// Prints a Java-style stack trace on the error stream and returns 255 for the caller to pass on.
// From SDK 30 on, the first line also quotes io.command.
int java_exception(const Unit& unit, AppletIo& io, const std::string& exception, const std::string& message,
                   const std::vector<std::string>& frames) {
    // ShellCommand.exec (Android 9, 10) / BasicShellCommandHandler.exec (11 and later).
    io.err += "\nException occurred while executing" +
              (unit.state.sdk >= 30 ? " '" + io.command + "':\n" : std::string(":\n")) + exception + ": " +
              message + "\n";
    for (const auto& frame : frames) io.err += "\tat " + frame + "\n";
    return 255;
}

// Takes --user and its value out of the leading options and stops at the first word that is not an
// option. No value means --user was absent, and an empty string means it came without one. With
// several, the last wins. For example, -k --user 0 com.a returns 0 and leaves -k com.a.
std::optional<std::string> take_user_option(Args& args) {
    std::optional<std::string> user;
    for (std::size_t i = 0; i < args.size() && args[i].size() > 1 && args[i][0] == '-';) {
        if (args[i] != "--user") {
            ++i;
            continue;
        }
        user = i + 1 < args.size() ? args[i + 1] : std::string();
        // The index stays put, because the next word moves into the erased place. The minimum
        // keeps the end of the range inside the vector when --user is the last word.
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(std::min(i + 2, args.size())));
    }
    return user;
}

void forget_package(UnitState& state, const std::string& name) {
    state.packages.erase(name);
    for (const char* list_name : {"enabled_accessibility_services", "enabled_notification_listeners"}) {
        auto& secure = state.settings["secure"];
        const auto found = secure.find(list_name);
        if (found == secure.end()) continue;
        std::vector<std::string> kept;
        for (const auto& entry : split_list(found->second)) {
            if (entry.rfind(name + "/", 0) != 0) kept.push_back(entry);
        }
        found->second = join_list(kept);
    }
    remove_value(state.deviceidle_whitelist, name);
    remove_value(state.force_stopped, name);
    // Its tasks go with it. (An update only kills its processes: the stopped
    // activities keep their saved state and their task comes back to the front.)
    std::erase_if(state.started_activities,
                  [&](const StartedActivity& entry) { return entry.component.starts_with(name + "/"); });
}

// Hands the words after the command to its handler. The handlers that strip options take them by
// value, so they can erase words freely.
int run_pm(Unit& unit, const Args& args, AppletIo& io) {
    if (args.empty()) return unknown_command(io, "");
    const std::string& command = args[0];
    const Args rest(args.begin() + 1, args.end());
    if (command == "install") return install(unit, rest, io);
    if (command == "uninstall") return uninstall(unit, rest, io);
    if (command == "list") return list(unit, rest, io);
    if (command == "path") return path(unit, rest, io);
    if (command == "grant") return grant_or_revoke(unit, rest, io, true);
    if (command == "revoke") return grant_or_revoke(unit, rest, io, false);
    if (command == "dump") {
        // Every remaining word is taken as a package name, so a bare dump reports all packages.
        io.out += dump_packages(unit.state, rest, unit.traits.service_records);
        return 0;
    }
    if (command == "resolve-content-provider" || command == "query-content-providers") {
        // A unit without this trait answers both queries as if the commands did not exist.
        if (!unit.traits.resolve_content_provider) return unknown_command(io, command);
        return command == "resolve-content-provider" ? resolve_content_provider(unit, rest, io)
                                                     : query_content_providers(unit, rest, io);
    }
    return unknown_command(io, command);
}

}  // namespace headunit_applets
