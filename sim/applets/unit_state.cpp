/*
 * Turns a JSON profile into the simulated unit's stored state and gives the helpers that read and
 * change it. load_profile flattens a chain of "extends" into one object, from which traits_of and
 * initial_state take what they need. load_state prefers the state already on disk and builds one
 * from the profile only when there is none. Neither load_state nor save_state takes the lock, so a
 * caller that loads, changes and saves must hold one StateLock across all three steps. The journal
 * is a separate file that is only appended to.
 */
#include "sim/applets/unit_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "sim/applets/boot_reset.h"
#include "sim/server/profile_paths.h"

namespace headunit_applets {

namespace fs = std::filesystem;

namespace {

// An empty file yields an empty string here, which parse_json_file then reports as bad JSON.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only JSON errors are rewrapped, to add the file name; the error from read_file already carries
// it and passes through.
nlohmann::json parse_json_file(const fs::path& file) {
    try {
        return nlohmann::json::parse(read_file(file));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("bad JSON in " + file.string() + ": " + e.what());
    }
}

// Works from the bottom of the chain up: the base is resolved completely before this profile is
// laid over it. The file asked for has depth 0, so eight bases are accepted and a ninth throws,
// which is what ends a cycle.
nlohmann::json resolve_profile(const fs::path& file, const fs::path& profiles_dir, int depth) {
    if (depth > 8) throw std::runtime_error("profile extends itself: " + file.string());
    nlohmann::json profile = parse_json_file(file);
    if (!profile.is_object()) throw std::runtime_error("a profile must be a JSON object: " + file.string());
    // Paths relative to this file (a base beside it, its capture) become absolute
    // here, so a key keeps the meaning the file that wrote it gave it.
    profile = headunit_sim::anchor_profile_paths(std::move(profile), file);
    const auto base_name = profile.find("extends");
    if (base_name == profile.end()) return profile;
    if (!base_name->is_string()) throw std::runtime_error("\"extends\" must name a profile: " + file.string());
    fs::path base_file = base_name->get<std::string>();
    // "stock" becomes "stock.json"; a name that already has an extension is kept.
    if (!base_file.has_extension()) base_file += ".json";
    if (base_file.is_relative()) base_file = profiles_dir / base_file;  // a base not beside it: the simulator's
    nlohmann::json merged = resolve_profile(base_file, profiles_dir, depth + 1);
    // Dropped before merging so that the result no longer names a base. In the merge this profile
    // wins: objects combine key by key, arrays are replaced whole, and a null removes the
    // inherited key. A null in a profile without a base survives, so the trait readers must accept
    // it.
    profile.erase("extends");
    merged.merge_patch(profile);
    return merged;
}

// A system package "com.vendor.settings" gets "/system/priv-app/Settings/Settings.apk". For a name
// without a dot, rfind gives npos and adding 1 wraps to 0, so the whole name is used.
std::string default_code_path(const Package& package) {
    if (!package.system) return "/data/app/" + package.name + "-1/base.apk";
    std::string last = package.name.substr(package.name.rfind('.') + 1);
    if (!last.empty()) last[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
    return "/system/priv-app/" + last + "/" + last + ".apk";
}

// A trait's flag; a missing or null value keeps the stock behaviour.
bool flag(const nlohmann::json& traits, const char* name, bool stock) {
    const auto found = traits.find(name);
    if (found == traits.end() || found->is_null()) return stock;
    // A wrong type such as 1 or "true" is an error, so a mistake in a profile does not pass as the
    // stock behaviour.
    if (!found->is_boolean()) throw std::runtime_error(std::string("trait \"") + name + "\" must be true or false");
    return found->get<bool>();
}

// A trait that lists package names; none when missing or null.
std::vector<std::string> text_list(const nlohmann::json& traits, const char* name, const char* what) {
    const auto found = traits.find(name);
    if (found == traits.end() || found->is_null()) return {};
    // The array test comes first because JSON iterators also walk the values of an object. An
    // empty array passes and gives an empty list.
    const bool texts = found->is_array() && std::all_of(found->begin(), found->end(),
                                                        [](const nlohmann::json& item) { return item.is_string(); });
    if (!texts) throw std::runtime_error(std::string("trait \"") + name + "\" must list " + what);
    return found->get<std::vector<std::string>>();
}

// "service_records": true, false or "only".
ServiceRecords service_records(const nlohmann::json& traits) {
    const auto found = traits.find("service_records");
    if (found == traits.end() || found->is_null()) return ServiceRecords::none;
    if (found->is_boolean()) return found->get<bool>() ? ServiceRecords::after_tables : ServiceRecords::none;
    // get_ref throws on any other type, so the string test must stay in front of it.
    if (found->is_string() && found->get_ref<const std::string&>() == "only") return ServiceRecords::only;
    throw std::runtime_error("trait \"service_records\" must be true, false or \"only\"");
}

std::vector<std::string> package_names(const nlohmann::json& traits, const char* name) {
    return text_list(traits, name, "package names");
}

}  // namespace

// Called by the JSON library from get<Traits>() in traits_of, on a freshly built Traits. The stock
// values given here must match the initialisers in the struct, because a profile without a
// "traits" object never gets here and keeps those. Trait names not listed here are ignored.
void from_json(const nlohmann::json& j, Traits& v) {
    v.pm_rejects_installer_option = flag(j, "pm_rejects_installer_option", false);
    v.no_appops_user_form = flag(j, "no_appops_user_form", false);
    v.resolve_content_provider = flag(j, "resolve_content_provider", false);
    v.accessibility_enabled_sticks = flag(j, "accessibility_enabled_sticks", true);
    v.pm_never_answers = flag(j, "pm_never_answers", false);
    v.pm_uninstall_never_answers = flag(j, "pm_uninstall_never_answers", false);
    v.pm_uninstall_silent = flag(j, "pm_uninstall_silent", false);
    v.refuse_signature_permissions = flag(j, "refuse_signature_permissions", true);
    v.service_records = service_records(j);
    v.power_whitelist_command = flag(j, "power_whitelist_command", false);
    v.am_start_warnings_on_stdout = flag(j, "am_start_warnings_on_stdout", false);
    v.am_start_denied = package_names(j, "am_start_denied");
    v.single_top_packages = package_names(j, "single_top_packages");
    v.never_answer = text_list(j, "never_answer", "commands (\"dumpsys package\")");
    v.missing_app_ops = text_list(j, "missing_app_ops", "app-op names");
    v.missing_services = text_list(j, "missing_services", "service names");
    v.resets_on_boot = text_list(j, "resets_on_boot", "values (\"secure KEY\", \"appops PKG OP\", \"PKG PERMISSION\")");
    for (const auto& subject : v.resets_on_boot) {
        if (!is_boot_subject(subject)) throw std::runtime_error("trait \"resets_on_boot\": no such value: " + subject);
    }
    // The end iterator stands for a missing "command_ms" and leaves the delay at 0. 200 is
    // accepted, while -5 and 1.5 throw because they are not unsigned integers. "connection_ms" is
    // not looked at here.
    if (const auto latency = j.find("latency"); latency != j.end() && !latency->is_null()) {
        const auto command = latency->is_object() ? latency->find("command_ms") : latency->end();
        if (!latency->is_object() ||
            (command != latency->end() && !command->is_null() && !command->is_number_unsigned()))
            throw std::runtime_error("trait \"latency\" must be {\"connection_ms\": N, \"command_ms\": N}");
        if (command != latency->end() && !command->is_null()) v.command_ms = command->get<int>();
    }
    // A string names the holder and true picks the default one. Other values leave the name empty,
    // which initial_state reads as no foreign holder.
    const auto owner = j.find("appstore_authority_owner");
    if (owner != j.end()) {
        if (owner->is_string()) v.appstore_authority_owner = owner->get<std::string>();
        else if (owner->is_boolean() && owner->get<bool>()) v.appstore_authority_owner = "com.geely.appstore";
    }
}

nlohmann::json load_profile(const fs::path& file, const fs::path& profiles_dir) {
    return resolve_profile(file, profiles_dir, 0);
}

// A missing "traits", or one that is not an object, gives the stock traits without an error; a bad
// value inside the object throws from from_json.
Traits traits_of(const nlohmann::json& profile) {
    Traits traits;
    if (const auto found = profile.find("traits"); found != profile.end() && found->is_object())
        traits = found->get<Traits>();
    return traits;
}

// Builds the state in memory only; load_state saves it. The app-store holder has to be added
// before the last loop, which gives it a name, uid, code path and times like the other packages.
UnitState initial_state(const nlohmann::json& profile, double now) {
    UnitState state = profile.get<UnitState>();
    const Traits traits = traits_of(profile);
    if (!traits.appstore_authority_owner.empty()) {
        // If some package already claims the authority, even one not installed for the user, the
        // trait adds nothing, so no second holder appears.
        bool held = false;
        for (const auto& [name, package] : state.packages) {
            for (const auto& provider : package.providers) {
                held = held || contains(provider.authorities, APPSTORE_AUTHORITY);
            }
        }
        if (!held) {
            // A foreign app store: a package of its own, unless the profile names one it has.
            const auto [entry, added] = state.packages.try_emplace(traits.appstore_authority_owner);
            Package& owner = entry->second;
            // A package that the profile already describes keeps its own fields and only gains the
            // provider below.
            if (added) {
                owner.version_code = 31;
                owner.version_name = "3.1.0";
                owner.signer = "vendor-appstore";
                owner.installer = "com.android.packageinstaller";
                owner.requested_permissions = {"android.permission.INTERNET",
                                               "android.permission.ACCESS_NETWORK_STATE",
                                               "android.permission.REQUEST_INSTALL_PACKAGES"};
                owner.activities = {{".ui.StoreActivity",
                                     {"android.intent.action.MAIN"},
                                     {"android.intent.category.LAUNCHER"},
                                     {}}};
            }
            owner.providers.push_back({".provider.AppstoreProvider", {APPSTORE_AUTHORITY}});
        }
    }
    int system_uid = 10000;
    // Packages of the profile were installed a while before the unit met the program.
    const double installed_at = now - 30 * 24 * 3600;
    // The name is not part of the package's JSON, so it comes from the map key, and it must be set
    // before default_code_path uses it.
    for (auto& [name, package] : state.packages) {
        package.name = name;
        // A uid of 0 means not given. The map is sorted by name, so numbers follow that order: two
        // system packages get 10000 and 10001, while the first other package gets 10100 by default
        // and moves next_uid, which is saved with the state, to 10101.
        if (package.uid == 0) package.uid = package.system ? system_uid++ : state.next_uid++;
        if (package.code_path.empty()) package.code_path = default_code_path(package);
        if (package.signer.empty()) package.signer = package.system ? "platform" : "unsigned";
        if (package.first_install_time == 0) package.first_install_time = installed_at;
        // Must follow the line above, since it copies the first install time, whether given or
        // just filled in.
        if (package.last_update_time == 0) package.last_update_time = package.first_install_time;
    }
    return state;
}

// Only composes paths and touches no disk. The values must keep the member order of UnitFiles: all
// are paths, so a swapped pair would still compile.
UnitFiles unit_files(const fs::path& dir) {
    return UnitFiles{dir,
                     dir / "fs",
                     dir / "profile.json",
                     dir / "state.json",
                     dir / "state.lock",
                     dir / "journal.jsonl",
                     dir / "replay-changed.json"};
}

// The profile counts only while state.json does not exist; later edits to it do not reach a stored
// state.
UnitState load_state(const UnitFiles& files, const nlohmann::json& profile, double now) {
    if (!fs::exists(files.state)) {
        // A new state: nothing has changed on it yet.
        std::error_code ec;
        // The error code overload keeps a missing file, the usual case, from throwing.
        fs::remove(files.replay_changed, ec);
        UnitState state = initial_state(profile, now);
        // Saved at once so that the next call reads the same install times instead of deriving new
        // ones from a later clock.
        save_state(files, state);
        return state;
    }
    UnitState state = parse_json_file(files.state).get<UnitState>();
    for (auto& [name, package] : state.packages) package.name = name;
    return state;
}

// The temporary file lies beside the target, so the rename replaces it in one step and a reader
// sees either the old state or the new one. Its name is fixed, so two writers at once would
// collide on it.
void save_state(const UnitFiles& files, const UnitState& state) {
    const fs::path temporary = files.state.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << nlohmann::json(state).dump(1) << '\n';
        // Also catches a failed open or an earlier failed write, as the stream keeps its error
        // state. Throwing here leaves the old state.json in place.
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, files.state);
}

// Blocks until the lock is free. The lock belongs to this open of the file, so a second StateLock
// on the same file in one process would wait for the first forever.
StateLock::StateLock(const fs::path& lock_file) {
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock on.
    fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot open " + lock_file.string() + ": " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
        // A signal can interrupt the wait; that is no failure, so the call is repeated.
        if (errno != EINTR) throw std::runtime_error("cannot lock " + lock_file.string());
    }
}

StateLock::~StateLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// Failures to open or write are ignored, so the journal cannot make a command fail. The exit
// status is written as given: for a hung call the caller passes 137 itself.
void append_journal(const fs::path& journal, const std::vector<std::string>& argv, int exit_status, double time,
                    JournalMark mark) {
    nlohmann::json line;
    line["argv"] = argv;
    line["exit"] = exit_status;
    if (mark == JournalMark::hung) line["hung"] = true;
    if (mark == JournalMark::replayed) line["replayed"] = true;
    // Cuts the time to whole milliseconds: 12.3456 becomes 12345 and then 12.345.
    line["time"] = static_cast<double>(static_cast<long long>(time * 1000)) / 1000;
    // Invalid UTF-8 in a word must not stop the journal.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // O_APPEND with a single write puts the line at the current end of the file, so applets
    // running at the same time do not overwrite each other.
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
}

// Null when the name is unknown. A package removed for the user is still found, so check its
// installed field. The pointer stays valid while other packages are added or erased.
Package* find_package(UnitState& state, const std::string& name) {
    const auto found = state.packages.find(name);
    return found == state.packages.end() ? nullptr : &found->second;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void add_unique(std::vector<std::string>& list, const std::string& value) {
    if (!contains(list, value)) list.push_back(value);
}

// Removes every occurrence and keeps the order of the rest. The value must not be a reference into
// the list itself, because the shifting would overwrite it midway.
void remove_value(std::vector<std::string>& list, const std::string& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

std::vector<std::string> split_nonempty(const std::string& value, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With ':' as separator, "a::b:" gives "a" and "b". After a trailing separator start equals
    // the size, which adds nothing and ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find(separator, start);
        if (end == std::string::npos) end = value.size();
        if (end > start) parts.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> split_list(const std::string& value) {
    std::vector<std::string> entries = split_nonempty(value, ':');
    // Android's settings command prints "null" for an unset value, which would otherwise count as
    // an entry.
    remove_value(entries, "null");
    return entries;
}

// Undoes split_list for non-empty entries without a ":"; no entries give an empty string.
std::string join_list(const std::vector<std::string>& entries) {
    std::string value;
    for (const auto& entry : entries) value += (value.empty() ? "" : ":") + entry;
    return value;
}

// For package "p", both ".Cls" and "Cls" become "p.Cls", while "q.Cls" stays as it is.
std::string full_class(const std::string& pkg, const std::string& cls) {
    if (!cls.empty() && cls[0] == '.') return pkg + cls;
    if (cls.find('.') == std::string::npos) return pkg + "." + cls;
    return cls;
}

std::string full_component(const std::string& component) {
    const std::size_t slash = component.find('/');
    if (slash == std::string::npos) return component;
    // As ComponentName.unflattenFromString: only a leading "." is short for the package.
    const std::string pkg = component.substr(0, slash);
    // "p/.Cls" becomes "p/p.Cls", but "p/Cls" stays unchanged, unlike in full_class.
    const std::string cls = component.substr(slash + 1);
    return pkg + "/" + (!cls.empty() && cls[0] == '.' ? pkg + cls : cls);
}

std::string short_component(const std::string& pkg, const std::string& cls) {
    const std::string full = full_class(pkg, cls);
    // The dot test keeps a mere common prefix from matching: for package "com.a", "com.a.ui.Main"
    // gives "com.a/.ui.Main", but "com.ab.Main" gives "com.a/com.ab.Main".
    if (full.size() > pkg.size() + 1 && full.compare(0, pkg.size(), pkg) == 0 && full[pkg.size()] == '.')
        return pkg + "/" + full.substr(pkg.size());
    return pkg + "/" + full;
}

}  // namespace headunit_applets
