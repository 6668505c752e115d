#include "installer/actions/unit_action.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/device/transcript.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "installer/actions/action_scope.h"
#include "installer/actions/run_report.h"
#include "installer/actions/unit_claim.h"
#include "platform/calendar.h"
#include "platform/claim.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

std::string property_value(const std::optional<CommandResult>& result) {
    if (!result || result->exit_status != 0) return {};
    return std::string(text::trim(result->stdout_text));
}

// The unit of the action: chosen when none is chosen yet (the question comes
// before the first device command); false when it is not there or not ready,
// which is left to the workflow to report.
bool choose_ready_unit(UnitSession& session, RunReport& report) {
    const auto devices = list_attached_devices(session);
    if (!devices) return false;
    if (!session.serial) choose_unit(session, *devices);
    // The only unit listed, one that cannot be used, is named in the report and the log's name with its state.
    if (!session.serial && devices->size() == 1) {
        report.serial = devices->front().serial;
        report.adb_state = devices->front().state;
    }
    if (!session.serial || !unit_is_ready(*devices, *session.serial)) return false;
    session.unit_ready_in_action = true;
    return true;
}

// The unit and the suite on it before the workflow; an action that writes
// also reads who the unit is (what its undo checks).
void read_unit_before(UnitSession& session, const UnitAction& action, RunReport& report) {
    // The properties and the suite's reports in one adb run.
    std::vector<std::vector<std::string>> reads = {{"shell", "getprop", "ro.build.version.release"},
                                                   {"shell", "getprop", "ro.build.version.sdk"}};
    const bool writes = action.mode == ActionMode::record && !action.only_reads;
    if (writes) {
        for (const auto property : IDENTITY_PROPERTIES) reads.push_back({"shell", "getprop", std::string(property)});
    }
    if (action.reads_suite) {
        reads.push_back(package_report_words(CORVANE_MAIN_PKG));
        reads.push_back(package_report_words(CORVANE_LINK_PKG));
    }
    const auto properties = read_kept_all(session, reads);
    report.android_release = property_value(properties[0]);
    report.sdk = property_value(properties[1]);
    session.identity = {};
    if (writes) {
        session.identity = {property_value(properties[2]), property_value(properties[3]), report.android_release,
                            report.sdk, property_value(properties[4])};
    }
    report.identity = session.identity;
    // Kept in the action's package reports, where the workflow finds them.
    if (action.reads_suite) report.suite_before = read_suite_versions(session);
}

std::string calendar_text(const std::tm& local, const char* format) {
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

namespace {

// Whether a file can be made in the folder (created as the transcript creates
// it; the file made and removed at once). Each check has a file of its own:
// the units' threads, and other programs, check the same folder at once.
bool folder_takes_files(const fs::path& folder) {
    static std::atomic<unsigned> checks{0};
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) return false;
    const auto probe =
        folder / (".pellaro-write-check-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
                  "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                  std::to_string(++checks));
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << "x";
        if (!file) return false;
    }
    fs::remove(probe, error);
    return true;
}

}  // namespace

LogFolderChoice choose_log_folder(const InstallerConfig& config) {
    LogFolderChoice choice;
    for (const auto& folder : log_folders(config)) {
        if (folder_takes_files(folder)) {
            choice.folder = folder;
            return choice;
        }
        choice.refused.push_back(folder);
    }
    return choice;
}

std::vector<fs::path> log_folders(const InstallerConfig& config) {
    std::vector<fs::path> folders;
    if (!config.SCRIPT_DIR.empty()) folders.push_back(config.SCRIPT_DIR / "logs");
    folders.push_back(local_data_folder() / "Pellaro" / "logs");
    return folders;
}

fs::path local_data_folder() {
    const auto local = platform::get_environment("LOCALAPPDATA");
    return local && !local->empty() ? platform::path_from_utf8(*local) : platform::temp_directory();
}

std::string file_name_serial(const std::string& serial) {
    std::string safe = serial;
    for (char& c : safe) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';
        if (!plain) c = '_';
    }
    return safe;
}

std::string log_file_stem(const std::tm& local, const std::string& serial, const std::string& action) {
    return calendar_text(local, "%Y-%m-%d_%H-%M-%S") + "_" + (serial.empty() ? "no-unit" : file_name_serial(serial)) +
           "_" + action;
}

bool run_unit_action(UnitSession& session, const UnitAction& action, RunReport* report_out, ActionRecord record) {
    // Held until the action's files are written.
    platform::ExclusiveClaim claim;
    ActionScope scope(session, action, record);
    RunReport& report = scope.report();
    // The files are written and the report handed on, however the action ends.
    const auto finish = [&] {
        scope.finish();
        if (report_out) *report_out = report;
    };
    bool ok = false;
    if (scope.declined_without_logs()) {
        // Nothing has reached the unit: the action ends at its first step.
        show_failure(&record, {FailureKind::logs_unwritable, "❌ Действие не начато: журнал и отчёт записать некуда."});
        note_step(record, StepKind::unit, false);
        report.result = RunResult::failure;
        finish();
        return false;
    }
    try {
        const bool unit_known = choose_ready_unit(session, report);
        // Another program on the unit: nothing more reaches it.
        if (unit_known && !claim_unit(session, action, record, claim)) {
            report.result = RunResult::failure;
            finish();
            return false;
        }
        if (unit_known) read_unit_before(session, action, report);
        scope.name_transcript();
        if (unit_known) show_unfinished_runs(unfinished_runs(session, scope.record_file().value_or(fs::path())));
        // The action succeeds when the workflow did and none of its steps failed.
        ok = action.workflow(session, record) &&
             (!action.steps_decide || std::all_of(record.steps.begin(), record.steps.end(),
                                                  [](const StepOutcome& step) { return step.ok; }));
        report.result = !ok ? RunResult::failure : record.needs_hand ? RunResult::needs_attention : RunResult::success;
        ok = ok && !record.needs_hand;
        if (unit_known && action.reads_suite) report.suite_after = read_suite_versions(session);
        // What the run changed, read again only when writes came after the workflow's reading.
        scope.lift_gate();
        scope.read_changed_values_if_new();
    } catch (const UnitLost& lost) {
        ok = false;
        report.result = RunResult::unit_lost;
        note_cut_step(record, lost.cause.empty() ? "ГУ отключилось" : "ГУ отключилось: " + lost.cause);
    } catch (const UnitChoiceDeclined&) {
        // Nothing was done on any unit: no transcript, no report.
        scope.cancel();
        if (report_out) *report_out = report;
        return false;
    } catch (const platform::Interrupted&) {
        report.result = RunResult::interrupted;
        report.ending = std::string(platform::ending_name(platform::interrupt_kind()));
        note_cut_step(record, "работа прервана (" + std::string(platform::ending_name(platform::interrupt_kind())) + ")");
        scope.read_after_interrupt();
        finish();
        throw;
    } catch (const platform::EndOfInput&) {
        report.result = RunResult::interrupted;
        note_cut_step(record, "ввод закончился");
        finish();
        throw;
    } catch (const std::exception& error) {
        // An error of the program itself: the files say so, and it passes on.
        scope.note_internal_error(error.what());
        finish();
        throw;
    } catch (...) {
        scope.note_internal_error(std::nullopt);
        finish();
        throw;
    }
    finish();
    return ok;
}

}  // namespace installer
