// What the install step decides for one APK and what the APK's manifest
// declares: records the install (packages/) fills and the plan (changes/)
// decides by, through the session's gate (see CommandGate::note_install).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

struct UnitSession;

// What the install of an APK does about the installed version of its package.
enum class InstallDecision {
    install,               // not installed
    update,                // the APK's versionCode is higher: installed over the app
    update_unverified,     // a versionCode is unknown: installed over the app
    reinstall,             // equal or newer installed and `force`: removed (with its data), then installed
    same_version_kept,     // equal installed, nobody to ask and no --reinstall: kept with its data
    newer_installed_kept,  // newer installed, nobody to ask and no --reinstall: kept, with a warning
    ask,                   // equal or newer installed: the technician (or the standing answer) decides
};

// The decision's name in a plan's JSON ("install", "update" (also when a
// versionCode is unknown), "reinstall (deletes data)", "same version kept",
// "downgrade refused").
std::string_view json_name(InstallDecision decision);

// Whether the decision puts the APK onto the unit over the installed app, its data kept.
inline bool installs_over(InstallDecision decision) {
    return decision == InstallDecision::update || decision == InstallDecision::update_unverified;
}

// The unit's version of an app it does not have, in a planned install.
inline const std::string NOT_INSTALLED = "not installed";

// A service of an APK's manifest with the intent actions it serves.
struct ApkService {
    std::string name;  // as the manifest writes it (".Cls" or the full class)
    std::vector<std::string> actions;
    std::string permission;
};

// What an APK's manifest declares, as far as a plan needs it.
struct ApkManifest {
    std::vector<std::string> requested_permissions;
    std::map<std::string, std::string> declared_permissions;  // name → protection ("signature|appop")
    std::vector<ApkService> services;
};

// What the install step decides for one APK.
struct PlannedInstall {
    std::string file;       // the APK's file name
    std::string package;
    std::string installed;  // the unit's version (NOT_INSTALLED, "versionCode=...")
    std::string apk;        // the APK's version
    InstallDecision decision = InstallDecision::install;
    std::optional<ApkManifest> manifest = std::nullopt;  // none: the APK's manifest could not be read
    std::optional<std::int64_t> version_code = std::nullopt;
    std::optional<std::string> version_name = std::nullopt;
};

// The install step's decision for an APK, told to the session's gate (a plan keeps it).
void note_planned_install(UnitSession& session, const PlannedInstall& install);

}  // namespace installer
