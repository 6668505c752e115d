#include "launcher/self_check.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/text.h"
#include "launcher/launcher_common.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace launcher {

namespace {

constexpr std::chrono::seconds VERSION_RUN_LIMIT{15};

// Dotted version of the compiler that built the program.
std::string runtime_version() {
#if defined(__clang__)
    return std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." + std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "0";
#endif
}

std::string version_of(const std::filesystem::path& tool, const std::string& name) {
    platform::ProcessOutcome outcome;
    try {
        outcome = platform::run_process(
            platform::ProcessSpec{platform::path_to_utf8(tool), {"version"}, std::nullopt, VERSION_RUN_LIMIT});
    } catch (const platform::ProcessError&) {
        std::throw_with_nested(LauncherError("Не удалось запустить " + name + ": " + platform::path_to_utf8(tool)));
    }
    if (outcome.timed_out) {
        throw LauncherError(name + " version не ответил за " + std::to_string(VERSION_RUN_LIMIT.count()) + " с");
    }
    if (outcome.exit_status != 0) {
        throw LauncherError(name + " version завершился с кодом " + std::to_string(outcome.exit_status));
    }
    // adb.exe ends its lines with CR LF; the report keeps one form of line break.
    return std::string(installer::text::trim(installer::text::normalise_line_endings(outcome.out)));
}

// A JSON string with non-ASCII characters written as themselves.
std::string json_text(const std::string& value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_path(const std::filesystem::path& value) { return json_text(platform::path_to_utf8(value)); }

}  // namespace

std::string self_check_report(const installer::InstallerConfig& config) {
    const std::string adb_version = version_of(config.ADB_EXE, "adb");
    const std::string aapt_version = version_of(config.AAPT_EXE, config.AAPT_NAME);

    std::vector<std::string> candidates;
    candidates.reserve(installer::CORVANE_APK_MAIN_CANDIDATES.size());
    for (const auto& parts : installer::CORVANE_APK_MAIN_CANDIDATES) {
        candidates.push_back(json_path(installer::apk_candidate_path(parts)));
    }
    // Written by hand: the report uses ", " and ": " between members.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"runtime", json_text(runtime_version())},
        {"bits", std::to_string(sizeof(void*) * 8)},
        {"deploy_dir", json_path(config.SCRIPT_DIR)},
        {"apk_root", json_path(config.APK_DIR)},
        {"other_apks", json_path(config.OTHER_APKS_PATH)},
        {"adb", json_path(config.ADB_EXE)},
        {"adb_version", json_text(adb_version)},
        {"aapt_version", json_text(aapt_version)},
        {"apk_candidates", "[" + installer::text::join(candidates, ", ") + "]"},
    };
    std::vector<std::string> written;
    written.reserve(members.size());
    for (const auto& [key, value] : members) written.push_back(json_text(key) + ": " + value);
    return "{" + installer::text::join(written, ", ") + "}";
}

std::string version_report(const installer::InstallerConfig& config) {
    const auto first_line = [](const std::filesystem::path& tool, const std::string& name) {
        try {
            const std::string answer = version_of(tool, name);
            return answer.substr(0, answer.find('\n'));
        } catch (const std::exception& failure) {
            return std::string("не отвечает (") + failure.what() + ")";
        }
    };
    return "Pellaro deploy " PELLARO_VERSION "\nadb: " + first_line(config.ADB_EXE, "adb") + "\n" + config.AAPT_NAME +
           ": " + first_line(config.AAPT_EXE, config.AAPT_NAME) + "\n";
}

}  // namespace launcher
