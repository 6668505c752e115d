// Records and suite identifiers shared by every part of the installer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// The outcome of one finished adb run. Functions that run adb return
// std::optional<CommandResult>: no value means the process could not be run.
struct CommandResult {
    int exit_status = 0;
    std::string stdout_text;  // UTF-8, line endings normalised to "\n"
    std::string stderr_text;
};

// The run happened and ended with exit status 0.
bool succeeded(const std::optional<CommandResult>& result);

// Name and version of an installed package or of an APK file; any field may be
// missing for an APK.
struct VersionInfo {
    std::optional<std::string> package;
    std::optional<std::int64_t> version_code;
    std::optional<std::string> version_name;
};

// The kit's folders and the paths of its tools, as the entry finds them: a
// plain value, carried by each unit session (UnitSession::kit) and handed to
// what runs without one.
struct InstallerConfig {
    std::filesystem::path SCRIPT_DIR;       // deploy directory (folder of the executable)
    std::filesystem::path APK_DIR;          // APK root (parent of SCRIPT_DIR)
    std::filesystem::path OTHER_APKS_PATH;  // SCRIPT_DIR / "other_apks"
    std::filesystem::path ADB_EXE;          // adb in the tool directory
    std::filesystem::path AAPT_EXE;         // aapt in the tool directory
    std::string AAPT_NAME = "aapt";         // display name of the APK tool
};

inline const std::string CORVANE_MAIN_PKG = "com.corvane.client";
inline const std::string CORVANE_LINK_PKG = "com.corvane.link";
inline const std::string CORVANE_NOTIFICATION_LISTENER =
    CORVANE_MAIN_PKG + "/com.corvane.hu.media.CorvaneMediaSessionListener";
inline const std::string CORVANE_FLOATING_OVERLAY_ACCESSIBILITY =
    CORVANE_MAIN_PKG + "/com.corvane.hu.service.FloatingOverlayAccessibilityService";
// Where a technician switches the overlay service on by hand on the unit.
inline constexpr std::string_view OVERLAY_SWITCH_PLACE = "Настройки → Специальные возможности → Corvane → Вкл.";
// The option that replaces an installed app by the kit's, with what it costs.
inline constexpr std::string_view REINSTALL_KIT_APPS = "--deploy --reinstall (данные приложения будут удалены)";
inline const std::string CORVANE_APPSTORE_AUTHORITY = "com.geely.appstore.AppstoreProvider";
inline const std::string CORVANE_INSTALLER_PKG = "com.android.packageinstaller";

// Candidate APK locations relative to APK_DIR, first candidate first; each is a
// list of path parts joined with the platform's separator (apk_candidate_path).
inline const std::vector<std::vector<std::string>> CORVANE_APK_MAIN_CANDIDATES = {
    {"Corvane", "app", "build", "outputs", "apk", "release", "app-release.apk"},
    {"Pellaro", "app", "app-release.apk"},
};
inline const std::vector<std::vector<std::string>> CORVANE_APK_LINK_CANDIDATES = {
    {"Corvane", "link", "build", "outputs", "apk", "release", "link-release.apk"},
    {"Pellaro", "link", "link-release.apk"},
};

// The parts of one candidate joined into a relative path with the platform's separator.
std::filesystem::path apk_candidate_path(const std::vector<std::string>& parts);

}  // namespace installer
