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
#include "installer/changes/plan_mode.h"
#include "installer/changes/write_record.h"
#include "installer/device/adb_batch.h"
#include "installer/device/command_gate.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/device/transcript.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "installer/actions/run_report.h"
#include "platform/calendar.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

// The console copy of one action: the transcript and the failure lines of
// the current step.
class ActionRecorder final : public ConsoleTee {
public:
    explicit ActionRecorder(ActionRecord& record) : record_(record) {}

    Transcript transcript;

    void console_text(std::string_view text) override {
        transcript.console_text(text);
        for (const auto line : text::split_lines(text)) note_console_line(record_, line);
    }

private:
    ActionRecord& record_;
};

std::string property_value(const std::optional<CommandResult>& result) {
    if (!result || result->exit_status != 0) return {};
    return std::string(text::trim(result->stdout_text));
}

std::vector<std::pair<std::string, std::optional<VersionInfo>>> suite_versions(UnitSession& session) {
    return {{CORVANE_MAIN_PKG, get_installed_version_info(session, CORVANE_MAIN_PKG)},
            {CORVANE_LINK_PKG, get_installed_version_info(session, CORVANE_LINK_PKG)}};
}

// The unit and the suite on it before the workflow. This chooses the unit when
// none is chosen yet (the question comes before the first device command); a
// unit that is not there is left to the workflow to report.
bool read_unit_before(UnitSession& session, const UnitAction& action, RunReport& report) {
    const auto devices = list_attached_devices(session);
    if (!devices) return false;
    if (!session.serial) choose_unit(session, *devices);
    if (!session.serial || !unit_is_ready(*devices, *session.serial)) return false;
    session.unit_ready_in_action = true;
    // Both properties and the suite's reports in one adb run.
    std::vector<std::vector<std::string>> reads = {{"shell", "getprop", "ro.build.version.release"},
                                                   {"shell", "getprop", "ro.build.version.sdk"}};
    if (action.reads_suite) {
        reads.push_back(package_report_words(CORVANE_MAIN_PKG));
        reads.push_back(package_report_words(CORVANE_LINK_PKG));
    }
    const auto properties = read_kept_all(session, reads);
    report.android_release = property_value(properties[0]);
    report.sdk = property_value(properties[1]);
    // Kept in the action's package reports, where the workflow finds them.
    if (action.reads_suite) report.suite_before = suite_versions(session);
    return true;
}

// After Ctrl+C the report still says what the unit holds: the pending
// interrupt is forgotten and the two reads get a few seconds each; a second
// Ctrl+C (or a unit that does not answer) leaves them out.
std::vector<std::pair<std::string, std::optional<VersionInfo>>> suite_versions_after_interrupt(UnitSession& session) {
    // Beside other units the interrupt must reach every one of them: not forgotten.
    if (!session.serial || session.unit_lost || session.beside_other_units) return {};
    platform::clear_interrupt();
    const Timing kept = session.timing;
    session.timing.adb_run = std::chrono::milliseconds(5'000);
    forget_package_answers(session);
    std::vector<std::pair<std::string, std::optional<VersionInfo>>> versions;
    try {
        versions = suite_versions(session);
    } catch (const platform::Interrupted&) {
        versions.clear();
    } catch (const UnitLost&) {
        versions.clear();
    }
    session.timing = kept;
    return versions;
}

// The values the run changed, read again as it left them after Ctrl+C in the
// same way (a few seconds; their first values alone when that fails).
std::vector<ChangedValue> changed_values_after_interrupt(UnitSession& session, const WriteRecorder& recorder) {
    if (recorder.writes().empty()) return {};
    if (!session.serial || session.unit_lost || session.beside_other_units) return changed_values(recorder.writes());
    platform::clear_interrupt();
    const Timing kept = session.timing;
    session.timing.adb_run = std::chrono::milliseconds(5'000);
    std::vector<ChangedValue> values;
    try {
        values = recorder.read_changed_values(session);
    } catch (const platform::Interrupted&) {
        values = changed_values(recorder.writes());
    } catch (const UnitLost&) {
        values = changed_values(recorder.writes());
    }
    session.timing = kept;
    return values;
}

std::string calendar_text(const std::tm& local, const char* format) {
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

bool write_report_file(const fs::path& path, const std::string& json) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(json.data(), static_cast<std::streamsize>(json.size()));
    file.close();
    return static_cast<bool>(file);
}

// What the action's mode kept while it ran: the record of its writes, or its plan.
struct ModeKeep {
    WriteRecorder writes;
    Planner planner;
};

// Writes the transcript and the report and prints where they are.
void finish_action(UnitSession& session, ActionMode mode, const ActionRecord& record, ActionRecorder& recorder,
                   ModeKeep& kept, RunReport& report, const std::tm& started, std::chrono::steady_clock::time_point start) {
    session.gate = nullptr;
    report.serial = session.serial.value_or("");
    report.model = session.model;
    report.steps = record.steps;
    report.warnings = record.warnings;
    report.capabilities = record.capabilities;
    report.writes = kept.writes.writes();
    if (mode == ActionMode::plan) report.plan = std::move(kept.planner.plan);
    // A value the run could not read again keeps its first value as unknown.
    if (report.changed.empty()) report.changed = changed_values(kept.writes.writes());
    if (!report.writes.empty()) {
        // How the unit took the writes, from the record (the report and the
        // board show the same numbers).
        const GrantOutcomes grants = grant_outcomes(report.writes);
        print_line("\n🧾 Записи на ГУ: " + tally_text(grants.tally) +
                   (grants.tally.refused > 0 ? " (ожидаемые отказы: этой сборке или приложению такое не выдаётся)"
                                             : std::string()));
        constexpr std::size_t SHOWN = 10;
        for (std::size_t i = 0; i < grants.failures.size() && i < SHOWN; ++i) {
            const auto& failure = grants.failures[i];
            const std::string package = failure.package.empty() ? std::string() : failure.package + " ";
            print_line("   ✗ не выполнено: " + package + failure.grant + " — " + failure.reason);
        }
        if (grants.failures.size() > SHOWN) {
            print_line("   … и ещё " + std::to_string(grants.failures.size() - SHOWN) + " — см. отчёт");
        }
    }
    report.duration_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::string stem = log_file_stem(started, report.serial, report.action);
    std::vector<fs::path> candidates;
    for (const auto& folder : log_folders(session.kit)) candidates.push_back(folder / (stem + ".log"));
    if (recorder.transcript.open_file(candidates)) {
        const fs::path log = *recorder.transcript.file();
        report.transcript = platform::path_to_utf8(log);
        const fs::path json = fs::path(log).replace_extension(".json");
        print_line("\n📝 Журнал: " + report.transcript);
        if (write_report_file(json, report_json(report))) {
            print_line("📝 Отчёт: " + platform::path_to_utf8(json));
        } else {
            print_line("⚠️ Отчёт не записан (" + platform::path_to_utf8(json) + ").");
        }
    }
    recorder.transcript.close();
    session.transcript = nullptr;
    session.unit_ready_in_action = false;
    session.answers = {};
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
    const auto local = platform::get_environment("LOCALAPPDATA");
    const fs::path base = local && !local->empty() ? platform::path_from_utf8(*local) : platform::temp_directory();
    folders.push_back(base / "Pellaro" / "logs");
    return folders;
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
    record.steps.clear();
    record.warnings.clear();
    record.capabilities.clear();
    record.step_failure.clear();
    record.step_started = std::chrono::steady_clock::now();
    record.kit_adb = session.kit.ADB_EXE;
    ActionRecorder recorder(record);
    ModeKeep kept{{}, Planner(record)};
    session.transcript = &recorder.transcript;
    session.gate = nullptr;
    session.unit_lost = false;
    session.unit_ready_in_action = false;
    session.answers = {};
    const ConsoleTeeScope tee(&recorder);

    // Where the transcript and the report go is known before the first device
    // command: a run that cannot keep its report says so before it changes anything.
    const LogFolderChoice logs = choose_log_folder(session.kit);
    std::vector<std::string> refused;
    for (const auto& folder : logs.refused) refused.push_back(platform::path_to_utf8(folder));
    if (!logs.folder) {
        print_line("⚠️ Журнал и отчёт записать некуда (" + text::join(refused, ", ") +
                   "): отменить изменения этого прогона (--undo) будет нельзя. Нужна отмена — прервите (Ctrl+C), "
                   "освободите место или дайте права на запись и повторите.");
    } else if (!refused.empty()) {
        print_line("ℹ️ " + text::join(refused, ", ") + " не записывается: журнал и отчёт — в " +
                   platform::path_to_utf8(*logs.folder));
    }

    RunReport report;
    report.action = action.name;
    // One moment for the file names and the report's start.
    const std::time_t started_at = std::time(nullptr);
    const std::tm started = platform::local_time(started_at);
    report.started_at = iso_local_time(started_at);
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    // How many writes the closing reads saw (outside the try: the record's
    // closing reads refer to it until the action ends, by an exception too).
    std::size_t writes_read = 0;
    try {
        // The mode stands in front of the unit from the first command: what the
        // action reads before its workflow is kept for it.
        session.gate = action.mode == ActionMode::plan ? static_cast<CommandGate*>(&kept.planner) : &kept.writes;
        const bool unit_known = read_unit_before(session, action, report);
        // What the run changed, read where the workflow waits; again at the end
        // only when writes came after.
        if (action.mode == ActionMode::record) {
            record.closing_reads = [&] {
                if (kept.writes.writes().empty()) return;
                report.changed = kept.writes.read_changed_values(session);
                writes_read = kept.writes.writes().size();
            };
        }
        // The action succeeds when the workflow did and none of its steps failed.
        ok = action.workflow(session, record) &&
             (!action.steps_decide || std::all_of(record.steps.begin(), record.steps.end(),
                                                  [](const StepOutcome& step) { return step.ok; }));
        report.result = ok ? "success" : "failure";
        if (unit_known && action.reads_suite) report.suite_after = suite_versions(session);
        session.gate = nullptr;
        record.closing_reads = nullptr;
        if (!kept.writes.writes().empty() && kept.writes.writes().size() != writes_read) {
            report.changed = kept.writes.read_changed_values(session);
        }
    } catch (const UnitLost&) {
        ok = false;
        report.result = "unit lost";
    } catch (const UnitChoiceDeclined&) {
        // Nothing was done on any unit: no transcript, no report.
        recorder.transcript.close();
        session.transcript = nullptr;
        session.gate = nullptr;
        report.result = "cancelled";
        if (report_out) *report_out = std::move(report);
        return false;
    } catch (const platform::Interrupted&) {
        session.gate = nullptr;
        report.result = "interrupted";
        if (action.reads_suite) report.suite_after = suite_versions_after_interrupt(session);
        report.changed = changed_values_after_interrupt(session, kept.writes);
        finish_action(session, action.mode, record, recorder, kept, report, started, start);
        if (report_out) *report_out = report;
        throw;
    } catch (const platform::EndOfInput&) {
        report.result = "interrupted";
        finish_action(session, action.mode, record, recorder, kept, report, started, start);
        if (report_out) *report_out = report;
        throw;
    }
    finish_action(session, action.mode, record, recorder, kept, report, started, start);
    if (report_out) *report_out = std::move(report);
    return ok;
}

}  // namespace installer
