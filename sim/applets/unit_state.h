// The simulated unit's state: what its package manager, settings provider,
// app-ops service and activity manager know. It lives in DIR/state.json and is
// created on first use from DIR/profile.json (a profile is an initial state plus
// the unit's traits).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace headunit_applets {

// An activity, service or receiver of a package with its intent filter.
struct Component {
    std::string name;  // class as the manifest writes it (".Cls" or full)
    std::vector<std::string> actions;
    std::vector<std::string> categories;
    std::string permission;  // android:permission, empty when none
};

struct Provider {
    std::string name;
    std::vector<std::string> authorities;
};

// A <permission> the package defines.
struct DeclaredPermission {
    std::string name;
    std::string protection;  // "dangerous", "signature|appop", ...
};

struct Package {
    std::string name;  // filled from the key of "packages"
    bool system = false;
    bool installed = true;  // installed for user 0 (a system package can be removed for the user)
    long long version_code = 1;
    std::string version_name;
    int min_sdk = 21;
    int target_sdk = 28;
    std::string code_path;  // device path of the APK ("/data/app/P-1/base.apk")
    std::string signer;     // digest of the signing files, or "unsigned"
    std::string installer;  // installing package, empty when none was named
    int uid = 0;
    double first_install_time = 0;
    double last_update_time = 0;
    bool test_only = false;
    std::vector<std::string> requested_permissions;
    std::vector<DeclaredPermission> declared_permissions;
    // Granted runtime permissions and development permissions granted with pm grant.
    std::vector<std::string> granted_permissions;
    std::map<std::string, std::string> appops;  // op name -> mode
    std::map<std::string, double> appop_access_times;  // op name -> last access (seconds since 1970)
    std::vector<Component> activities;
    std::vector<Component> services;
    std::vector<Provider> providers;
};

struct StartedActivity {
    std::string component;  // "P/full.Class"
    double time = 0;
};

struct UnitState {
    int sdk = 30;
    std::string release = "11";
    std::map<std::string, Package> packages;
    // namespace ("global", "secure", "system") -> name -> value
    std::map<std::string, std::map<std::string, std::string>> settings;
    std::map<std::string, std::string> properties;
    // Extra permissions the platform defines on this unit: name -> protection.
    std::map<std::string, std::string> permissions;
    std::vector<std::string> deviceidle_whitelist;
    bool wifi_enabled = false;
    std::vector<StartedActivity> started_activities;
    std::vector<std::string> force_stopped;
    std::vector<std::string> killed;
    int next_uid = 10100;
    int boots = 0;  // the restarts whose resets are applied (sim/server/boot_mark.h)
};

// How the package report shows services: only in the service resolver table
// (Android 9-12), with a "Service [P/.Cls]:" record per service after the
// tables as well, or only as such records (older and some vendor builds).
enum class ServiceRecords { none, after_tables, only };

// Ways real units differ from one another (profile "traits").
struct Traits {
    bool pm_rejects_installer_option = false;  // pm install -i: "Unknown option"
    bool no_appops_user_form = false;          // appops set/get --user: usage error
    // cmd package resolve-content-provider / query-content-providers answered
    // (a vendor addition: Android 9-12 answer "Unknown command: ...", 255).
    bool resolve_content_provider = false;
    std::string appstore_authority_owner;      // foreign holder of the app-store authority
    bool accessibility_enabled_sticks = true;  // false: accessibility_enabled falls back to "0"
    bool pm_never_answers = false;             // pm install hangs until killed
    bool pm_uninstall_never_answers = false;   // pm uninstall hangs until killed
    bool pm_uninstall_silent = false;          // pm uninstall prints nothing, ends with 0, removes nothing
    std::vector<std::string> am_start_denied;  // packages whose activities am start -n may not start
    bool refuse_signature_permissions = true;  // pm grant refuses non-runtime permissions
    // dumpsys package adds a "Service [P/.Cls]:" record per service after the
    // resolver tables, or ("only") prints the records and no service resolver
    // table (vendor forms; Android 9-12 list services only in the table).
    ServiceRecords service_records = ServiceRecords::none;
    // App-ops the unit does not know although its release has them: appops
    // get/set answer as for an op of a later release.
    std::vector<std::string> missing_app_ops;
    // Services the unit does not run: left out of "cmd -l", and "cmd NAME"
    // cannot find them.
    std::vector<std::string> missing_services;
    // am start prints its "Warning: Activity not started, ..." lines on standard
    // output (as with -W) instead of standard error.
    bool am_start_warnings_on_stdout = false;
    // Packages whose activities are single-top: a start of the activity on top
    // is delivered to it ("intent has been delivered to currently running
    // top-most instance.") instead of bringing its task to the front.
    std::vector<std::string> single_top_packages;
    // Commands that hang until killed, each given by its first words
    // ("dumpsys package" hangs every package report): an adbd that stalls.
    std::vector<std::string> never_answer;
    // The time each applet takes before it answers (the round trip of a real
    // unit's command); the connection delay is the server's.
    int command_ms = 0;
    // "cmd power whitelist-add PKG" (a vendor command; Android's power service
    // answers "Unknown command: whitelist-add", 255).
    bool power_whitelist_command = false;
    // Values the build puts back to their first-boot value on every boot, named
    // as the program's change record names them ("secure enabled_accessibility_services").
    std::vector<std::string> resets_on_boot;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Component, name, actions, categories, permission)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Provider, name, authorities)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DeclaredPermission, name, protection)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Package, system, installed, version_code, version_name,
                                                min_sdk, target_sdk, code_path, signer, installer, uid,
                                                first_install_time, last_update_time, test_only,
                                                requested_permissions, declared_permissions,
                                                granted_permissions, appops, appop_access_times, activities, services,
                                                providers)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StartedActivity, component, time)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(UnitState, sdk, release, packages, settings, properties,
                                                permissions, deviceidle_whitelist,
                                                wifi_enabled, started_activities, force_stopped, killed,
                                                next_uid, boots)
void from_json(const nlohmann::json& j, Traits& v);

// The authority the unit's launcher reads its user-app list through.
inline constexpr const char* APPSTORE_AUTHORITY = "com.geely.appstore.AppstoreProvider";

// Reads a profile file and resolves "extends" (the name of a profile in the
// profiles folder, or a path): the profile is merged over its base as a JSON
// merge patch, so a test profile names only what differs from the stock unit.
nlohmann::json load_profile(const std::filesystem::path& file, const std::filesystem::path& profiles_dir);

// The unit as a profile describes it on its first boot: every package gets its
// user id, code path and install times; the app-store trait adds its holder.
UnitState initial_state(const nlohmann::json& profile, double now);

Traits traits_of(const nlohmann::json& profile);

// The unit's folder and the files the applets keep in it.
struct UnitFiles {
    std::filesystem::path dir;      // HU_STATE
    std::filesystem::path fs_root;  // DIR/fs
    std::filesystem::path profile;  // DIR/profile.json
    std::filesystem::path state;    // DIR/state.json
    std::filesystem::path lock;     // DIR/state.lock
    std::filesystem::path journal;  // DIR/journal.jsonl
    std::filesystem::path replay_changed;  // DIR/replay-changed.json (capture_replay.h)
};
UnitFiles unit_files(const std::filesystem::path& dir);

// Reads DIR/state.json, creating it from the profile on first use (and then
// forgetting what changed on the unit before: DIR/replay-changed.json).
UnitState load_state(const UnitFiles& files, const nlohmann::json& profile, double now);

// Writes DIR/state.json through a temporary file and a rename.
void save_state(const UnitFiles& files, const UnitState& state);

// Holds an exclusive lock on DIR/state.lock while it lives.
class StateLock {
public:
    explicit StateLock(const std::filesystem::path& lock_file);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// Appends {"argv": [...], "exit": N, "time": T} as one line with one write.
// A call that never answers is journalled when it starts, as
// {"argv": [...], "exit": 137, "hung": true, ...}: 137 is how the shell sees it
// end, killed by whoever gave up waiting. A call answered from a capture adds
// "replayed": true.
enum class JournalMark { none, hung, replayed };
void append_journal(const std::filesystem::path& journal, const std::vector<std::string>& argv,
                    int exit_status, double time, JournalMark mark = JournalMark::none);

// Lookup helpers.
Package* find_package(UnitState& state, const std::string& name);
bool contains(const std::vector<std::string>& list, const std::string& value);
void add_unique(std::vector<std::string>& list, const std::string& value);
void remove_value(std::vector<std::string>& list, const std::string& value);

// The non-empty parts of `value` between separators.
std::vector<std::string> split_nonempty(const std::string& value, char separator);

// A ":"-separated settings list (empty parts and "null" dropped) and back.
std::vector<std::string> split_list(const std::string& value);
std::string join_list(const std::vector<std::string>& entries);

// "P/.Cls" or "P/Cls" -> "P/full.Cls"; a name without "/" is returned as it is.
std::string full_component(const std::string& component);
// Class of a component of package `pkg` written out in full.
std::string full_class(const std::string& pkg, const std::string& cls);
// "P/.Cls" when the class lies inside the package, else "P/full.Cls".
std::string short_component(const std::string& pkg, const std::string& cls);

}  // namespace headunit_applets
