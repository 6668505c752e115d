#include "installer/packages/install.h"

#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_run.h"
#include "installer/device/command_gate.h"
#include "installer/device/install_plan.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/packages/apk_archive.h"
#include "installer/packages/apk_identity.h"
#include "installer/packages/apk_manifest.h"
#include "installer/packages/install_rules.h"
#include "installer/packages/safe_name.h"
#include "installer/text.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace installer {

namespace {

constexpr std::chrono::seconds REMOVAL_AFTER_INTERRUPT_LIMIT{5};
const std::string DEVICE_TMP_DIR = "/data/local/tmp/";

// How a warning about an installed app kept instead of the APK ends.
const std::string KEPT_WITH_DATA = "оставлено с данными (удалить с данными и поставить APK — --reinstall)";

// The warning of an installed app kept instead of the APK: shown and kept for the report.
void warn_kept(ActionRecord& record, const std::string& warning) {
    print_line("⚠️ " + warning);
    record.warnings.push_back(warning);
}

// The line of an APK left uninstalled: the unit's version stays.
void print_kept(const std::string& file_name) {
    print_line("OK: " + file_name + " не устанавливался, версия на ГУ оставлена.");
}

// One run of the unit's shell fed a script on standard input.
struct ShellRun {
    bool started = false;     // false: adb could not be run (see failure)
    bool timed_out = false;
    int exit_status = -1;
    std::string output;       // standard output followed by standard error
    std::string failure;
};

// Runs `adb shell` with "COMMAND LINE\nexit\n" on its standard input; each
// word of the command line is quoted for the unit's shell.
ShellRun run_scripted_shell(UnitSession& session, const std::vector<std::string>& words,
                            std::chrono::milliseconds limit, const std::optional<std::string>& package = std::nullopt) {
    std::vector<std::string> as_command = {"shell"};
    as_command.insert(as_command.end(), words.begin(), words.end());
    if (gate_takes(session, as_command)) {
        // The action's mode answers for the unit (a plan holds the command back).
        const auto answer = session.gate->run(session, {as_command}).front();
        if (!answer) return {false, false, -1, {}, "команда не выполнена"};
        return {true, false, answer->exit_status, text::join_outputs(answer->stdout_text, answer->stderr_text), {}};
    }
    std::vector<std::string> quoted;
    quoted.reserve(words.size());
    for (const auto& word : words) quoted.push_back(quote_for_unit_shell(word));
    ToolRun tool_run;
    tool_run.words = {"shell"};
    tool_run.input = text::join(quoted, " ") + "\nexit\n";
    tool_run.limit = limit;
    tool_run.own_limit_message = true;  // "unknown error" and "Таймаут при удалении" say it
    tool_run.shown = "shell <<< " + text::join(words, " ");
    // An install or a removal changes what the unit says about packages.
    forget_package_answers(session, package);
    const ToolOutcome done = run_adb_tool(session, tool_run);
    ShellRun run;
    if (!done.outcome) {
        run.failure = done.failure;
        return run;
    }
    run.started = true;
    run.timed_out = done.outcome->timed_out;
    run.exit_status = done.outcome->exit_status;
    run.output = text::join_outputs(text::normalise_line_endings(done.outcome->out),
                                    text::normalise_line_endings(done.outcome->err));
    return run;
}

struct Attempt {
    bool success = false;
    std::string output;
    bool timed_out = false;  // stopped at its limit, the package manager silent
};

// One run of the unit's package manager on the pushed copy.
Attempt pm_install_attempt(UnitSession& session, const std::string& device_path, bool with_installer_option,
                           const std::optional<std::string>& package, bool with_grant_flag = true) {
    std::vector<std::string> words = {"pm", "install"};
    if (with_installer_option) words.insert(words.end(), {"-i", CORVANE_INSTALLER_PKG});
    words.push_back("-t");
    if (with_grant_flag) words.push_back("-g");
    words.insert(words.end(), {"-r", device_path});
    const ShellRun run = run_scripted_shell(session, words, session.timing.install_attempt, package);
    if (!run.started) return {false, run.failure};
    return {!run.timed_out && run.exit_status == 0 && text::contains(run.output, "Success"), run.output, run.timed_out};
}

// An attempt with the installer option, and one without it when the unit
// rejects the option.
Attempt pm_install_with_fallback(UnitSession& session, const std::string& device_path, std::string_view retry_message,
                                 const std::optional<std::string>& package) {
    bool with_installer_option = true;
    Attempt attempt = pm_install_attempt(session, device_path, with_installer_option, package);
    if (!attempt.success && is_installer_rejection(attempt.output)) {
        print_line(retry_message);
        with_installer_option = false;
        attempt = pm_install_attempt(session, device_path, with_installer_option, package);
    }
    // The permissions are then granted one by one, as after any install.
    if (!attempt.success && is_grant_flag_refusal(attempt.output)) {
        print_line("   ГУ не даёт ставить с выдачей разрешений (-g): повторяю установку без -g, разрешения выдаст следующий шаг");
        attempt = pm_install_attempt(session, device_path, with_installer_option, package, false);
    }
    return attempt;
}

bool push_to_unit(UnitSession& session, const std::filesystem::path& apk_path, const std::string& file_name,
                  const std::string& device_path) {
    const auto result = run_adb_command(session, {"push", platform::path_to_utf8(apk_path), device_path});
    if (result && result->exit_status == 0) return true;
    // adb's own words, when it said any, go below the failure line.
    const std::string joined = result ? text::join_outputs(result->stdout_text, result->stderr_text) : std::string();
    show_failure(session, {FailureKind::push_failed, "Push failed: " + file_name, std::string(text::trim(joined))});
    return false;
}

// What the installed version leaves to the install.
enum class Settled {
    Install,  // install the APK (over the installed app, or after its removal)
    Kept,     // the installed app stays as it is, with its data
    Stop,     // the install must not go on
};

// Compares the APK's code with the installed one and removes the installed
// package when asked to. A run without the menu that was not told to
// reinstall keeps an installed version equal to or newer than the APK's:
// deleting an app's data takes an explicit answer.
Settled settle_installed_version(UnitSession& session, ActionRecord& record, const std::filesystem::path& apk_path,
                                 const std::string& file_name, const std::string& package, const VersionInfo& local,
                                 bool force) {
    const auto installed = get_installed_version_info(session, package);
    const auto decided = [&](InstallDecision decision) {
        if (mode_of(session) != ActionMode::plan) return;
        // A plan decides for the app after its install as its APK says.
        note_planned_install(session, {file_name, package, installed ? format_version_info(installed) : NOT_INSTALLED,
                                       format_version_info(local), decision,
                                       read_apk_manifest(session, apk_path), local.version_code, local.version_name});
    };
    const InstallDecision decision = decide_install(local, installed, force, session.standing_answer);
    if (decision == InstallDecision::install) {
        print_line("   installed " + package + ": not installed");
        decided(InstallDecision::install);
        return Settled::Install;
    }
    print_line("   installed " + package + ": " + format_version_info(installed));
    if (decision == InstallDecision::update_unverified) {
        print_line("   versionCode comparison unavailable; installing over existing app");
        decided(InstallDecision::update_unverified);
        return Settled::Install;
    }
    // Both versionCodes are known from here on.
    const std::string l = std::to_string(*local.version_code);
    const std::string i = std::to_string(*installed->version_code);
    if (decision == InstallDecision::update) {
        print_line("   update mode: local versionCode " + l + " > installed " + i + "; installing over existing app");
        decided(InstallDecision::update);
        return Settled::Install;
    }
    if (decision == InstallDecision::reinstall) {
        print_line("   reinstall requested: local versionCode " + l + " <= installed " + i);
        decided(InstallDecision::reinstall);
        return uninstall_pkg_via_shell(session, package) ? Settled::Install : Settled::Stop;
    }
    if (decision == InstallDecision::same_version_kept || decision == InstallDecision::newer_installed_kept) {
        if (decision == InstallDecision::same_version_kept) {
            print_line("   та же версия (versionCode " + i + ") уже установлена: оставлена с данными (удалить её с "
                       "данными и поставить этот APK — --reinstall)");
            decided(InstallDecision::same_version_kept);
        } else {
            warn_kept(record, "на ГУ " + package + " новее (versionCode " + i + ", в APK " + l + "): " +
                                  KEPT_WITH_DATA);
            decided(InstallDecision::newer_installed_kept);
        }
        return Settled::Kept;
    }
    if (ask_before_deleting(session, "Local versionCode " + l + " <= installed " + i + " for " + package +
                      ". Delete installed app and install this APK? (y/N): ")) {
        decided(InstallDecision::reinstall);
        return uninstall_pkg_via_shell(session, package) ? Settled::Install : Settled::Stop;
    }
    show_failure(session, {FailureKind::install_conflict, "Install canceled by user."});
    return Settled::Stop;
}

// After an interrupt (during the push or later) the copy on the unit is
// removed before the program leaves: best effort, within a few seconds. The
// pending interrupt is forgotten first, or the removal would stop before it
// starts; a second interrupt ends the removal at once.
void remove_copy_after_interrupt(UnitSession& session, const std::string& device_path) {
    platform::clear_interrupt();
    try {
        run_scripted_shell(session, {"rm", "-f", device_path}, REMOVAL_AFTER_INTERRUPT_LIMIT);
    } catch (const platform::Interrupted&) {
    }
}

// The grants the install over the package gave, kept by the session's mode
// as writes with their value before ("revoked").
void note_grants_given(UnitSession& session, const std::string& package, const std::string& report_before) {
    const auto report_after = package_dump_stdout(session, package);
    if (!report_after) return;
    std::vector<std::pair<UnitCommand, std::string>> writes;
    for (const auto& permission : grants_given(report_before, *report_after)) {
        writes.push_back({{"shell", "pm", "grant", package, permission}, "revoked"});
    }
    if (!writes.empty()) session.gate->note_side_writes(writes);
}

bool install_pushed_apk(UnitSession& session, ActionRecord& record, const std::string& file_name,
                        const std::string& device_path, const std::optional<std::string>& package, bool force) {
    print_line("   pm install installer=" + CORVANE_INSTALLER_PKG);
    if (const auto wait = long_wait_line("ответа pm install", session.timing.install_attempt); !wait.empty()) print_line(wait);
    Attempt attempt = pm_install_with_fallback(session, device_path,
                                               "   installer flag was rejected; retrying regular pm install", package);

    bool declined = false;
    if (!attempt.success && package && is_version_or_signature_conflict(attempt.output) &&
        is_pkg_installed(session, *package)) {
        if (!force && session.standing_answer == false && is_signature_conflict(attempt.output)) {
            // Nobody to ask and no --reinstall: the app signed by another key
            // stays with its data, as an equal or newer version does.
            warn_kept(record, "на ГУ " + *package + " подписан другим ключом, чем " + file_name + ": " +
                                  KEPT_WITH_DATA);
            print_kept(file_name);
            return true;
        }
        if (force || ask_before_deleting(session, "pm install failed for " + *package +
                                   " (version/signature conflict). Delete installed app and install this APK? (y/N): ")) {
            if (uninstall_pkg_via_shell(session, *package)) {
                attempt = pm_install_with_fallback(
                    session, device_path, "   installer flag was rejected after delete; retrying regular pm install",
                    package);
            }
        } else {
            attempt.output = "Install canceled by user.";
            declined = true;
        }
    }

    if (attempt.success) {
        print_line("OK: " + file_name + " installed.");
        return true;
    }
    if (attempt.timed_out) {
        // A package manager that stays silent past its limit is stuck until the unit restarts.
        print_limit_passed(session, session.timing.install_attempt, "shell pm install " + file_name,
                           "перезапустите ГУ и повторите установку");
        return false;
    }
    const auto reason = text::trim(attempt.output);
    const bool conflict = declined || is_version_or_signature_conflict(attempt.output);
    show_failure(session, {conflict ? FailureKind::install_conflict : FailureKind::install_failed,
                           "Install failed: " + file_name + ":",
                           reason.empty() ? std::string("unknown error") : std::string(reason)});
    if (package == CORVANE_MAIN_PKG && text::contains(attempt.output, "INSTALL_FAILED_CONFLICTING_PROVIDER")) {
        print_appstore_provider_conflict(resolve_content_provider_owner(session, CORVANE_APPSTORE_AUTHORITY),
                                         session.record);
    }
    return false;
}

}  // namespace

bool ask_before_deleting(const UnitSession& session, std::string_view message) {
    if (!session.standing_answer) return prompt_yes_no(message);
    print_line(std::string(message) + (*session.standing_answer ? "y (--reinstall)" : "n (без --reinstall)"));
    return *session.standing_answer;
}

bool install_apk_via_shell(UnitSession& session, ActionRecord& record, const std::filesystem::path& apk_path, bool force,
                           const std::optional<std::string>& package_hint, std::string_view when_damaged) {
    const std::string file_name = platform::path_to_utf8(apk_path.filename());
    // A file that is not a whole archive is named as damaged and never pushed.
    if (!apk_is_whole(session, apk_path, when_damaged)) return false;
    try {
        const std::string device_path = DEVICE_TMP_DIR + safe_apk_name(file_name);
        const VersionInfo local = get_apk_version_info(session, apk_path, package_hint);
        std::optional<std::string> package = local.package;
        if (!package || package->empty()) package = package_hint;
        if (package && package->empty()) package.reset();

        print_line("Install: " + file_name);
        if (package) {
            print_line("   local " + *package + ": " + format_version_info(local));
            const Settled settled = settle_installed_version(session, record, apk_path, file_name, *package, local, force);
            if (settled == Settled::Stop) return false;
            if (settled == Settled::Kept) {
                print_kept(file_name);
                return true;
            }
        }

        // An install over the app (-g) grants what its APK asks for: the
        // grants as they were go to the record of writes.
        const bool recorded = mode_of(session) == ActionMode::record;
        const std::optional<std::string> report_before =
            package && recorded ? package_dump_stdout(session, *package) : std::nullopt;
        const bool over_installed = report_before && text::contains(*report_before, "Package [" + *package + "]");
        bool installed = false;
        try {
            if (!push_to_unit(session, apk_path, file_name, device_path)) return false;
            installed = install_pushed_apk(session, record, file_name, device_path, package, force);
        } catch (const platform::Interrupted&) {
            remove_copy_after_interrupt(session, device_path);
            throw;
        }
        if (installed && over_installed) note_grants_given(session, *package, *report_before);
        run_adb_command(session, {"shell", "rm", device_path});
        return installed;
    } catch (const platform::Interrupted&) {
        throw;
    } catch (const std::exception& failure) {
        show_failure(session, {FailureKind::install_failed, "Install failed: " + file_name + ":", failure.what()});
    }
    return false;
}

bool uninstall_pkg_via_shell(UnitSession& session, const std::string& package) {
    print_line("Удаление: " + package);
    try {
        const ShellRun run =
            run_scripted_shell(session, {"pm", "uninstall", "--user", "0", package}, session.timing.removal, package);
        if (!run.started) {
            show_failure(session, {FailureKind::removal_failed, "❌ Исключение при удалении " + package + ": " + run.failure});
            return false;
        }
        if (text::contains(run.output, "Success")) {
            print_line("✅ " + package + " успешно удалён.");
            return true;
        }
        if (run.timed_out) {
            show_failure(session, {FailureKind::removal_failed, "❌ Таймаут при удалении " + package});
            return false;
        }
        const auto reason = text::trim(run.output);
        show_failure(session, {FailureKind::removal_failed, "❌ Ошибка удаления " + package + ":",
                               reason.empty() ? std::string("Неизвестная ошибка") : std::string(reason)});
    } catch (const platform::Interrupted&) {
        throw;
    } catch (const std::exception& failure) {
        show_failure(session, {FailureKind::removal_failed, "❌ Исключение при удалении " + package + ": " + failure.what()});
    }
    return false;
}

}  // namespace installer
