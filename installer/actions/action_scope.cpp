#include "installer/actions/action_scope.h"

#include <fstream>
#include <utility>

#include "installer/actions/unit_action.h"
#include "installer/actions/unit_claim.h"
#include "installer/device/adb.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/text.h"
#include "platform/calendar.h"
#include "platform/append_file.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

std::variant<WriteRecorder, Planner> mode_keep(ActionMode mode, const ActionRecord& record) {
    if (mode == ActionMode::plan) return std::variant<WriteRecorder, Planner>(std::in_place_type<Planner>, record);
    return std::variant<WriteRecorder, Planner>(std::in_place_type<WriteRecorder>);
}

// After Ctrl+C the report still says what the unit holds: the pending
// interrupt is forgotten and the two reads get a few seconds each; a second
// Ctrl+C (or a unit that does not answer) leaves them out.
std::vector<std::pair<std::string, std::optional<VersionInfo>>> suite_versions_after_interrupt(UnitSession& session) {
    // Beside other units the interrupt must reach every one of them: not forgotten.
    if (!session.serial || session.unit_lost || session.beside_other_units) return {};
    platform::clear_interrupt();
    const TimingKept kept(session);
    session.timing.adb_run = std::chrono::milliseconds(5'000);
    forget_package_answers(session);
    try {
        return read_suite_versions(session);
    } catch (const platform::Interrupted&) {
    } catch (const UnitLost&) {
    }
    return {};
}

// The values the run changed, read again as it left them after Ctrl+C in the
// same way (a few seconds; their first values alone when that fails).
std::vector<ChangedValue> changed_values_after_interrupt(UnitSession& session, const WriteRecorder& recorder) {
    if (recorder.writes().empty()) return {};
    if (!session.serial || session.unit_lost || session.beside_other_units) return changed_values(recorder.writes());
    platform::clear_interrupt();
    const TimingKept kept(session);
    session.timing.adb_run = std::chrono::milliseconds(5'000);
    try {
        return recorder.read_changed_values(session);
    } catch (const platform::Interrupted&) {
    } catch (const UnitLost&) {
    }
    return changed_values(recorder.writes());
}

bool write_report_file(const fs::path& path, const std::string& json) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(json.data(), static_cast<std::streamsize>(json.size()));
    file.close();
    return static_cast<bool>(file);
}

// How the unit took the writes, from the record (the report and the board
// show the same numbers).
void show_write_tally(const std::vector<RecordedWrite>& writes) {
    if (writes.empty()) return;
    const GrantOutcomes grants = grant_outcomes(writes);
    print_line("\n🧾 Записи на ГУ: " + tally_text(grants.tally) +
               (grants.tally.refused > 0 ? " (ожидаемые отказы: этой сборке или приложению такое не выдаётся)"
                                         : std::string()));
    // What the build lacks first: each line says what it costs.
    std::vector<GrantFailure> shown = grants.lacking;
    shown.insert(shown.end(), grants.failures.begin(), grants.failures.end());
    constexpr std::size_t SHOWN = 10;
    for (std::size_t i = 0; i < shown.size() && i < SHOWN; ++i) print_line(grant_failure_line(shown[i]));
    if (shown.size() > SHOWN) {
        print_line("   … и ещё " + std::to_string(shown.size() - SHOWN) + " — см. отчёт");
    }
}

}  // namespace

std::vector<std::pair<std::string, std::optional<VersionInfo>>> read_suite_versions(UnitSession& session) {
    return {{CORVANE_MAIN_PKG, get_installed_version_info(session, CORVANE_MAIN_PKG)},
            {CORVANE_LINK_PKG, get_installed_version_info(session, CORVANE_LINK_PKG)}};
}

ActionScope::ActionScope(UnitSession& session, const UnitAction& action, ActionRecord& record)
    : session_(session),
      action_(action),
      record_(record),
      keep_(mode_keep(action.mode, record)),
      tee_(&transcript_) {
    record_.steps.clear();
    record_.warnings.clear();
    record_.not_undoable.clear();
    record_.not_read_back.clear();
    record_.capabilities.clear();
    record_.reboot.reset();
    record_.step_failure.reset();
    record_.current_step.reset();
    record_.action = action.name;
    record_.step_started = std::chrono::steady_clock::now();
    record_.kit_adb = session_.kit.ADB_EXE;
    session_.transcript = &transcript_;
    session_.record = &record_;
    session_.unit_lost = false;
    session_.identity = {};
    session_.unit_ready_in_action = false;
    session_.answers = {};
    // What the run changed, read where the workflow waits.
    if (action_.mode == ActionMode::record) record_.closing_reads = [this] { read_changed_values(); };

    // Where the transcript and the report go is known before the first device
    // command: a run that cannot keep its report says so before it changes anything.
    const LogFolderChoice logs = choose_log_folder(session_.kit);
    folder_ = logs.folder;
    std::vector<std::string> refused;
    for (const auto& folder : logs.refused) refused.push_back(platform::path_to_utf8(folder));
    if (!logs.folder && action_only_reads(action_)) {
        // Nothing to undo after an action that only reads: only its transcript is lost.
        print_line("ℹ️ Журнал и отчёт записать некуда (" + text::join(refused, ", ") + "): они не сохранятся.");
    } else if (!logs.folder) {
        print_line("⚠️ Журнал и отчёт записать некуда (" + text::join(refused, ", ") +
                   "): отменить изменения этого прогона (--undo) будет нельзя. Нужна отмена — прервите (Ctrl+C), "
                   "освободите место или дайте права на запись и повторите.");
        // At the menu the technician answers before the first write; a script cannot, and goes on.
        if (record_.in_menu) declined_without_logs_ = !prompt_yes_no("Продолжить без возможности отмены? [y/N] ");
    } else if (!refused.empty()) {
        print_line("ℹ️ " + text::join(refused, ", ") + " не записывается: журнал и отчёт — в " +
                   platform::path_to_utf8(*logs.folder));
    }

    report_.action = action_.name;
    report_.probe = action_.probes;
    // One moment for the file names and the report's start.
    const std::time_t started_at = std::time(nullptr);
    started_ = platform::local_time(started_at);
    report_.started_at = iso_local_time(started_at);
    start_ = std::chrono::steady_clock::now();
    // The transcript goes to its file from here on (under the unit's name
    // once it is chosen).
    if (folder_) {
        if (const auto stem = reserve_stem(log_file_stem(started_, session_.serial.value_or(""), report_.action))) {
            stem_ = *stem;
            transcript_.open_file({*folder_ / (stem_ + ".log")});
        }
    }

    // The mode stands in front of the unit from the first command: what the
    // action reads before its workflow is kept for it.
    session_.gate = std::visit([](auto& keep) -> CommandGate* { return &keep; }, keep_);
}

ActionScope::~ActionScope() {
    if (!ended_) {
        try {
            finish();
        } catch (...) {
            // The session is left as it was found all the same.
        }
    }
    record_.closing_reads = nullptr;
    session_.gate = nullptr;
    session_.transcript = nullptr;
    session_.record = nullptr;
    session_.unit_ready_in_action = false;
    session_.answers = {};
}

std::optional<std::string> ActionScope::reserve_stem(const std::string& stem) const {
    auto made = platform::create_unique_file(*folder_, stem, ".log");
    if (made.status != platform::NewFileStatus::created) return std::nullopt;
    return made.stem;
}

std::optional<fs::path> ActionScope::record_file() const {
    if (!run_record_.is_open()) return std::nullopt;
    return run_record_.path();
}

void ActionScope::open_record() {
    auto* recorder = std::get_if<WriteRecorder>(&keep_);
    if (!recorder || run_record_.is_open() || !session_.serial || !transcript_.file()) return;
    RunRecordHead head{report_.action,     *session_.serial,   session_.model,  report_.android_release,
                       report_.sdk,        report_.started_at, PELLARO_VERSION, platform::current_process_id(),
                       report_.identity.serialno, report_.identity.model, report_.identity.fingerprint};
    if (!run_record_.open(*folder_ / (stem_ + std::string(RUN_RECORD_EXTENSION)), head)) return;
    recorder->set_observer([this](WriteEvent event, const std::vector<std::size_t>& indexes,
                                  const std::vector<RecordedWrite>& writes) {
        run_record_.writes(event, indexes, writes);
    });
}

const std::vector<RecordedWrite>& ActionScope::writes() const {
    static const std::vector<RecordedWrite> none;
    const auto* recorder = std::get_if<WriteRecorder>(&keep_);
    return recorder ? recorder->writes() : none;
}

void ActionScope::read_changed_values() {
    if (writes().empty()) return;
    report_.changed = std::get<WriteRecorder>(keep_).read_changed_values(session_);
    writes_read_ = writes().size();
    run_record_.after(writes(), report_.changed);
}

void ActionScope::read_changed_values_if_new() {
    if (!writes().empty() && writes().size() != writes_read_) {
        report_.changed = std::get<WriteRecorder>(keep_).read_changed_values(session_);
        run_record_.after(writes(), report_.changed);
    }
}

void ActionScope::lift_gate() {
    session_.gate = nullptr;
    record_.closing_reads = nullptr;
}

void ActionScope::name_transcript() {
    if (!folder_ || !transcript_.file()) return;
    // An only unit adb lists but cannot use is named by its serial too.
    const std::string wanted = log_file_stem(started_, session_.serial.value_or(report_.serial), report_.action);
    if (!stem_.starts_with(wanted)) {
        // The new name is taken first (an empty file in its place), then the transcript moves onto it.
        if (const auto stem = reserve_stem(wanted)) {
            const fs::path reserved = *folder_ / (*stem + ".log");
            if (transcript_.rename_file(reserved)) {
                stem_ = *stem;
            } else {
                std::error_code error;
                fs::remove(reserved, error);
            }
        }
    }
    open_record();
}

void ActionScope::read_after_interrupt() {
    lift_gate();
    // A closed console window, a logoff or a shutdown leaves the program a
    // few seconds: the report goes without reading the unit again.
    const platform::EndingKind ending = platform::interrupt_kind();
    const bool time_to_read = ending == platform::EndingKind::interrupt ||
                              ending == platform::EndingKind::terminate || ending == platform::EndingKind::hang_up;
    const auto* recorder = std::get_if<WriteRecorder>(&keep_);
    if (!time_to_read) {
        report_.changed = changed_values(writes());
        return;
    }
    if (action_.reads_suite) report_.suite_after = suite_versions_after_interrupt(session_);
    report_.changed = recorder ? changed_values_after_interrupt(session_, *recorder) : std::vector<ChangedValue>{};
}

void ActionScope::note_internal_error(const std::optional<std::string>& what) {
    report_.result = RunResult::failure;
    report_.ended_by = "действие остановлено внутренней ошибкой программы" + (what ? ": " + *what : std::string());
    transcript_.note(report_.ended_by);
}

void ActionScope::finish() {
    if (ended_) return;
    ended_ = true;
    lift_gate();
    report_.serial = session_.serial.value_or(report_.serial);
    report_.model = session_.model;
    report_.steps = record_.steps;
    report_.warnings = record_.warnings;
    report_.capabilities = record_.capabilities;
    report_.reboot = record_.reboot;
    report_.writes = writes();
    if (auto* planner = std::get_if<Planner>(&keep_)) report_.plan = std::move(planner->plan);
    // A value the run could not read again keeps its first value as unknown.
    if (report_.changed.empty()) report_.changed = changed_values(writes());
    show_write_tally(report_.writes);
    report_.duration_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();

    Transcript& transcript = transcript_;
    name_transcript();
    if (!transcript.file()) {
        // No folder took files when the action started: one that takes them now
        // gets the files (none: the loss was said at the start, not again).
        if (const LogFolderChoice again = choose_log_folder(session_.kit); again.folder) {
            transcript.open_file({*again.folder / (log_file_stem(started_, report_.serial, report_.action) + ".log")});
        }
    }
    if (const auto log = transcript.file()) {
        report_.transcript = platform::path_to_utf8(*log);
        const fs::path json = fs::path(*log).replace_extension(".json");
        print_line("\n📝 Журнал: " + report_.transcript);
        if (write_report_file(json, report_json(report_))) {
            run_record_.end(result_name(report_.result.value_or(RunResult::failure)), report_.ending);
            print_line("📝 Отчёт: " + platform::path_to_utf8(json));
        } else {
            print_line("⚠️ Отчёт не записан (" + platform::path_to_utf8(json) + ").");
        }
    }
    transcript.close();
}

void ActionScope::cancel() {
    ended_ = true;
    lift_gate();
    transcript_.discard();
    run_record_.discard();
    report_.result = RunResult::cancelled;
}

}  // namespace installer
