/*
 * Renders the unit's package state as the text of a package service report, without changing that
 * state. dump_packages selects the records and passes them through the section writers in a fixed
 * order, all appending to one stream. They share the `first` flag, which title uses to place blank
 * lines, and a writer with nothing to show leaves both stream and flag untouched. Ids come from
 * identity_hash over a name plus a suffix for the kind of object, so one object carries the same
 * id in every section and on every run. dump_providers uses the provider writer alone.
 */
#include "sim/applets/package_dump.h"

#include <ctime>
#include <map>
#include <sstream>

#include "platform/calendar.h"
#include "sim/applets/android_tables.h"

namespace headunit_applets {

namespace {

// Drops the fraction of a second and prints in UTC, so the text does not depend on the host's time
// zone.
std::string format_time(double seconds) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    const std::tm parts = platform::utc_time(value);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// "/data/app/x/base.apk" gives "/data/app/x"; a path without a slash comes back whole, since rfind
// then returns npos.
std::string folder_of(const std::string& device_path) { return device_path.substr(0, device_path.rfind('/')); }

// An empty `names` selects every package. The result follows the order of state.packages, not that
// of the request, and skips unknown names, which dump_packages reports itself. The pointers lead
// into `state`, so it must outlive them unchanged.
std::vector<const Package*> selected(const UnitState& state, const std::vector<std::string>& names) {
    std::vector<const Package*> packages;
    for (const auto& [name, package] : state.packages) {
        if (names.empty() || contains(names, name)) packages.push_back(&package);
    }
    return packages;
}

// Starts a section: a blank line between sections, none before the first.
void title(std::ostringstream& out, bool& first, const char* text) {
    if (!first) out << '\n';
    first = false;
    out << text << '\n';
}

// "Non-Data Actions" of a resolver table: each action with the components whose filter holds it.
void resolver_table(std::ostringstream& out, bool& first, const char* name,
                    const std::vector<const Package*>& packages, bool services) {
    // The map sorts the actions by name and gathers components of different packages under one
    // action.
    std::map<std::string, std::vector<std::pair<const Package*, const Component*>>> by_action;
    for (const Package* package : packages) {
        // by_action keeps addresses of these components after the loop, so it must walk the
        // package's own list; a temporary copy would leave them dangling.
        for (const Component& component : services ? package->services : package->activities) {
            for (const std::string& action : component.actions) by_action[action].emplace_back(package, &component);
        }
    }
    // Returning before title keeps `first` as it was, so the next section still knows whether it
    // opens the report.
    if (by_action.empty()) return;
    title(out, first, name);
    out << "  Non-Data Actions:\n";
    for (const auto& [action, components] : by_action) {
        out << "      " << action << ":\n";
        for (const auto& [package, component] : components) {
            const std::string flat = short_component(package->name, component->name);
            // The "#filter" suffix gives the filter an id distinct from that of its component.
            out << "        " << identity_hash(flat) << ' ' << flat << " filter " << identity_hash(flat + "#filter");
            if (!component->permission.empty()) out << " permission " << component->permission;
            out << '\n';
            // Prints all actions of the component, not just the one it is filed under: a component
            // with actions A and B appears twice, each time listing both.
            for (const std::string& item : component->actions) out << "          Action: \"" << item << "\"\n";
            for (const std::string& item : component->categories) out << "          Category: \"" << item << "\"\n";
        }
    }
}

// One record per declared service, naming the interfaces its filter serves.
void service_record_section(std::ostringstream& out, bool& first, const std::vector<const Package*>& packages) {
    bool any = false;
    // Looks ahead before anything is printed, because title writes its heading at once and cannot
    // be taken back.
    for (const Package* package : packages) any = any || !package->services.empty();
    if (!any) return;
    title(out, first, "Services:");
    for (const Package* package : packages) {
        for (const Component& service : package->services) {
            out << "  Service [" << short_component(package->name, service.name) << "]:\n";
            out << "    packageName=" << package->name << '\n';
            out << "    processName=" << package->name << '\n';
            if (!service.permission.empty()) out << "    permission=" << service.permission << '\n';
            for (const std::string& action : service.actions) out << "    Action: \"" << action << "\"\n";
        }
    }
}

// PermissionManagerService's dump of the permissions whose source package was
// asked for: the platform's own for "android".
void declared_permission_records(std::ostringstream& out, bool& first, const UnitState& state,
                                 const std::vector<const Package*>& packages) {
    const auto declared = [&](const Package& package) {
        // Works on a copy, so the platform's permissions can be appended for "android" without
        // entering the unit's state.
        std::vector<DeclaredPermission> permissions = package.declared_permissions;
        if (package.name == "android") {
            for (const auto& info : platform_permissions(state)) permissions.push_back({info.name, info.protection});
        }
        return permissions;
    };
    bool any = false;
    // The short circuit stops building lists once one package is found to declare something.
    for (const Package* package : packages) any = any || !declared(*package).empty();
    if (!any) return;
    title(out, first, "Permissions:");
    for (const Package* package : packages) {
        for (const DeclaredPermission& permission : declared(*package)) {
            out << "  Permission [" << permission.name << "] (" << identity_hash(permission.name) << "):\n";
            out << "    sourcePackage=" << package->name << '\n';
            out << "    uid=" << package->uid << " gids=null type=0 prot=" << permission.protection << '\n';
            out << "    perm=Permission{" << identity_hash(permission.name + "#perm") << ' ' << permission.name << "}\n";
            // Uses the same seed as the heading in package_record, so a reader can match this
            // PackageSetting to its entry under "Packages:".
            out << "    packageSetting=PackageSetting{" << identity_hash(package->name + "#setting") << ' '
                << package->name << '/' << package->uid << "}\n";
        }
    }
}

void provider_sections(std::ostringstream& out, bool& first, const std::vector<const Package*>& packages) {
    bool any = false;
    for (const Package* package : packages) any = any || !package->providers.empty();
    if (!any) return;
    title(out, first, "Registered ContentProviders:");
    for (const Package* package : packages) {
        for (const Provider& provider : package->providers) {
            const std::string flat = short_component(package->name, provider.name);
            out << "  " << flat << ":\n";
            out << "    Provider{" << identity_hash(flat) << ' ' << flat << "}\n";
        }
    }
    // Has one entry per authority, so a provider with two appears twice here and one with none
    // appears only in the section above.
    title(out, first, "ContentProvider Authorities:");
    for (const Package* package : packages) {
        for (const Provider& provider : package->providers) {
            const std::string flat = short_component(package->name, provider.name);
            for (const std::string& authority : provider.authorities) {
                out << "  [" << authority << "]:\n";
                out << "    Provider{" << identity_hash(flat) << ' ' << flat << "}\n";
                // The "#app" seed is shared with package_record, which makes both places show the
                // same ApplicationInfo id.
                out << "      applicationInfo=ApplicationInfo{" << identity_hash(package->name + "#app") << ' '
                    << package->name << "}\n";
            }
        }
    }
}

// Writes one entry under the "Packages:" heading that dump_packages has already printed, so it
// needs no `first` flag. Optional lines and lists are left out when their data is empty.
void package_record(std::ostringstream& out, const UnitState& state, const Package& package) {
    const std::string code_folder = folder_of(package.code_path);
    // Printed twice below, as flags and as pkgFlags, which therefore agree.
    const std::string flags = package.system ? "[ SYSTEM HAS_CODE ALLOW_CLEAR_USER_DATA ]"
                                             : "[ HAS_CODE ALLOW_CLEAR_USER_DATA ALLOW_BACKUP ]";
    out << "  Package [" << package.name << "] (" << identity_hash(package.name + "#setting") << "):\n";
    out << "    userId=" << package.uid << '\n';
    out << "    pkg=Package{" << identity_hash(package.name + "#pkg") << ' ' << package.name << "}\n";
    out << "    codePath=" << code_folder << '\n';
    out << "    resourcePath=" << code_folder << '\n';
    out << "    legacyNativeLibraryDir=" << code_folder << "/lib\n";
    out << "    primaryCpuAbi=null\n    secondaryCpuAbi=null\n";
    out << "    versionCode=" << package.version_code << " minSdk=" << package.min_sdk
        << " targetSdk=" << package.target_sdk << '\n';
    out << "    versionName=" << package.version_name << '\n';
    out << "    splits=[base]\n    apkSigningVersion=2\n";
    out << "    applicationInfo=ApplicationInfo{" << identity_hash(package.name + "#app") << ' ' << package.name << "}\n";
    out << "    flags=" << flags << '\n';
    out << "    privateFlags=[ PRIVATE_FLAG_ACTIVITIES_RESIZE_MODE_RESIZEABLE_VIA_SDK_VERSION "
           "ALLOW_AUDIO_PLAYBACK_CAPTURE ]\n";
    out << "    dataDir=/data/user/0/" << package.name << '\n';
    out << "    supportsScreens=[small, medium, large, xlarge, resizeable, anyDensity]\n";
    // Repeats the last update time, so this line and lastUpdateTime show the same moment.
    out << "    timeStamp=" << format_time(package.last_update_time) << '\n';
    out << "    firstInstallTime=" << format_time(package.first_install_time) << '\n';
    out << "    lastUpdateTime=" << format_time(package.last_update_time) << '\n';
    if (!package.installer.empty()) out << "    installerPackageName=" << package.installer << '\n';
    // The inner hash depends on the signer alone: packages with the same signer show the same
    // signature value, while the outer id differs by package.
    out << "    signatures=PackageSignatures{" << identity_hash(package.name + "#sig") << " version:2, signatures:["
        << identity_hash(package.signer) << "], past signatures:[]}\n";
    out << "    installPermissionsFixed=true\n";
    out << "    pkgFlags=" << flags << '\n';
    if (!package.declared_permissions.empty()) {
        out << "    declared permissions:\n";
        for (const auto& permission : package.declared_permissions)
            out << "      " << permission.name << ": prot=" << permission.protection << ", INSTALLED\n";
    }
    if (!package.requested_permissions.empty()) {
        out << "    requested permissions:\n";
        for (const auto& permission : package.requested_permissions) {
            out << "      " << permission;
            // The mark appears only from SDK 30 on; below that a restricted permission is listed
            // like the others.
            if (state.sdk >= 30 && is_restricted(state.sdk, permission)) out << ": restricted=true";
            out << '\n';
        }
    }
    // The requested permissions are split in two, since install permissions are printed before the
    // "User 0" line and runtime ones beneath it.
    std::vector<std::string> install_granted;
    std::vector<std::string> runtime;
    for (const auto& permission : package.requested_permissions) {
        const auto info = find_permission(state, permission);
        // A permission the unit does not know stays in the requested list above but is reported
        // neither as granted nor as denied.
        if (!info) continue;
        // Runtime permissions are kept whether granted or not. Of the rest, a normal one counts as
        // granted merely by being requested, and another kind only when it is in
        // granted_permissions.
        if (is_runtime(info->protection)) runtime.push_back(permission);
        else if (is_normal(info->protection) || contains(package.granted_permissions, permission))
            install_granted.push_back(permission);
    }
    if (!install_granted.empty()) {
        out << "    install permissions:\n";
        for (const auto& permission : install_granted) out << "      " << permission << ": granted=true\n";
    }
    const bool stopped = contains(state.force_stopped, package.name);
    // The inode is made from the uid so that it stays the same between dumps: uid 10057 gives
    // 1000000 + 372109 = 1372109.
    out << "    User 0: ceDataInode=" << (1000000 + package.uid * 37) << " installed="
        << (package.installed ? "true" : "false") << " hidden=false suspended=false distractionFlags=0 stopped="
        << (stopped ? "true" : "false") << " notLaunched=false enabled=0 instant=false virtual=false\n";
    // Depends on the permission being requested; granted_permissions is not consulted.
    if (contains(package.requested_permissions, "android.permission.INTERNET")) out << "      gids=[3003]\n";
    if (!runtime.empty()) {
        out << "      runtime permissions:\n";
        // Denied permissions are printed too, with granted=false, so a reader can tell "denied"
        // from "not requested".
        for (const auto& permission : runtime) {
            // The user-sensitivity flags exist from Android 10 on; a permission
            // without flags prints none.
            out << "        " << permission << ": granted="
                << (contains(package.granted_permissions, permission) ? "true" : "false")
                << (state.sdk >= 29 ? ", flags=[ USER_SENSITIVE_WHEN_GRANTED|USER_SENSITIVE_WHEN_DENIED ]" : "")
                << '\n';
        }
    }
}

}  // namespace

// A 32-bit FNV-1a hash, used only to get repeatable ids in place of real object addresses.
// Different seeds can in principle collide, so the result must not serve as a key.
std::string identity_hash(const std::string& seed) {
    std::uint32_t hash = 2166136261u;
    // Unsigned bytes matter: a signed char above 127 would spread its sign over the upper bits and
    // change the hash. The multiplication wraps at 32 bits by design of the algorithm.
    for (unsigned char c : seed) hash = (hash ^ c) * 16777619u;
    std::ostringstream out;
    // The shift leaves 28 bits, and the OR sets the lowest bit of the seventh hex digit, so the
    // text always has exactly seven digits: a shifted value of abc prints as 1000abc.
    out << std::hex << (hash >> 4 | 0x1000000u);
    return out.str();
}

// With no `names` the report covers all packages. When none of the names is known, the sections
// about packages vanish but the last two remain, and they say which names were not found.
std::string dump_packages(const UnitState& state, const std::vector<std::string>& names,
                          ServiceRecords service_records) {
    std::ostringstream out;
    bool first = true;
    const std::vector<const Package*> packages = selected(state, names);
    resolver_table(out, first, "Activity Resolver Table:", packages, false);
    // `only` leaves out the resolver table and `none` leaves out the records; any other value
    // prints both. The activity table does not depend on this choice.
    if (service_records != ServiceRecords::only) resolver_table(out, first, "Service Resolver Table:", packages, true);
    if (service_records != ServiceRecords::none) service_record_section(out, first, packages);
    declared_permission_records(out, first, state, packages);
    provider_sections(out, first, packages);
    // Guards both headings, which would otherwise stand empty when nothing was selected.
    if (!packages.empty()) {
        title(out, first, "Key Set Manager:");
        // The key set number runs from 1 to 97 and is derived from the uid: 10057 % 97 is 66, so
        // 67 is printed.
        for (const Package* package : packages)
            out << "  [" << package->name << "]\n      Signing KeySets: " << (package->uid % 97 + 1) << '\n';
        title(out, first, "Packages:");
        for (const Package* package : packages) package_record(out, state, *package);
    }
    title(out, first, "Dexopt state:");
    // Goes through the names as they were asked for, because `packages` no longer holds the
    // unknown ones; a name given twice is reported twice.
    for (const std::string& name : names) {
        if (!state.packages.count(name)) out << "  Unable to find package: " << name << '\n';
    }
    for (const Package* package : packages) {
        out << "  [" << package->name << "]\n    path: " << package->code_path
            << "\n      arm64: [status=speed-profile] [reason=install]\n";
    }
    title(out, first, "Compiler stats:");
    for (const std::string& name : names) {
        if (!state.packages.count(name)) out << "  Unable to find package: " << name << '\n';
    }
    for (const Package* package : packages) {
        // A made-up but repeatable figure from 200 to 4199: uid 10057 gives 130741 % 4000 = 2741,
        // plus 200 is 2941.
        out << "  [" << package->name << "]\n     base.apk - " << (package->uid * 13 % 4000 + 200) << '\n';
    }
    return out.str();
}

std::string dump_providers(const UnitState& state) {
    std::ostringstream out;
    bool first = true;
    // The empty list selects every package. If none has a provider, the result is empty text
    // without headings.
    provider_sections(out, first, selected(state, {}));
    return out.str();
}

}  // namespace headunit_applets
