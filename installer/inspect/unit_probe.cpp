/*
 * Runs a read-only examination of the computer, the kit and one unit, and foretells whether a
 * deployment would pass. While the unit is asked, a recorder stands in for the session's runner,
 * and the recorded answers become a capture from which the unit's and the kit's rows are judged.
 * The rows go to the console and into the action's record, where their marks decide the step's
 * result. Once several units have been probed, the rows kept in their reports are merged into one
 * list of findings.
 */
#include "installer/inspect/unit_probe.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/adb_run.h"
#include "installer/inspect/capture.h"
#include "installer/device/unit_choice.h"
#include "installer/device/transcript.h"
#include "installer/text.h"
#include "installer/inspect/pc_probe.h"
#include "installer/inspect/probe_verdict.h"
#include "installer/progress_line.h"
#include "platform/paths.h"

namespace installer {

namespace {

// The session's runner records while the probe runs; the runner before it
// comes back however the probe ends.
class RecordingScope {
public:
    // The recorder wraps the runner in place at this moment, so session.runner must not be null
    // here. It is built in the initializer list, before the body points the session at it; the
    // other order would make it wrap itself.
    RecordingScope(UnitSession& session)
        : session_(session), kept_(session.runner), recorder_(*session.runner, find_adb_program(session).value_or("")) {
        session.runner = &recorder_;
    }
    // The body runs before the members are destroyed, so the session stops pointing at recorder_
    // while it still exists.
    ~RecordingScope() { session_.runner = kept_; }
    // A copy would put the old runner back at its own end, while the first scope was still
    // recording.
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;
    const RecordingRunner& recorder() const { return recorder_; }

private:
    UnitSession& session_;
    CommandRunner* kept_;
    RecordingRunner recorder_;
};

// A row as the console shows it, with whose it is ("SERIAL: ") in front of its title.
std::vector<std::string> row_lines(const CapabilityCheck& row, const std::string& whose = {}) {
    std::vector<std::string> lines = {mark_symbol(row.mark) + " " + whose + row.title +
                                      (row.reason.empty() ? "" : " — " + row.reason)};
    if (!row.consequence.empty()) lines.push_back("     → " + row.consequence);
    return lines;
}

void print_table(const std::vector<CapabilityCheck>& checks) {
    for (const auto& row : checks) {
        for (const auto& line : row_lines(row)) print_line(line);
    }
}

// Rows about the computer are told apart only by the "pc_" prefix of their id, so a new computer
// check needs that prefix to be merged across units.
bool is_pc_row(const CapabilityCheck& row) { return row.id.starts_with("pc_"); }

// The kit's rows under their heading; each APK's decision needs the unit's answers.
std::vector<CapabilityCheck> show_kit(const KitContents& kit, const UnitCapture* capture) {
    print_line("\n📦 Комплект:");
    auto checks = assess_kit(kit, capture);
    print_table(checks);
    return checks;
}

// The order of the rows decides which failure is named; empty when no row has failed.
std::string first_failure(const std::vector<CapabilityCheck>& checks) {
    for (const auto& row : checks) {
        if (row.mark == CapabilityMark::failure) return row.title + ": " + row.reason;
    }
    return {};
}

}  // namespace

bool probe_unit(UnitSession& session, ActionRecord& record, const std::optional<std::filesystem::path>& capture_file) {
    print_line("\n💻 Компьютер:");
    const auto pc = probe_pc(session);
    print_table(pc);
    record.capabilities = pc;
    const KitContents kit = read_kit(session);
    if (!get_device_serial(session)) {
        // The kit is judged without a unit too; what it would decide needs the unit.
        const auto kit_checks = show_kit(kit, nullptr);
        // Appended, because the record already holds the computer's rows.
        record.capabilities.insert(record.capabilities.end(), kit_checks.begin(), kit_checks.end());
        print_no_unit(session);
        print_line("Итог: ❌ развёртывание не пройдёт — нет устройства, готового к работе");
        return note_step(record, "unit", false);
    }
    print_line("\n🔎 Проверка устройства " + *session.serial + " (только чтение, ничего не меняет):");
    UnitCapture capture;
    {
        // This block bounds the recording: at its end the session has its own runner back, before
        // anything is judged or printed.
        const ProgressLine reading("Чтение ответов устройства");
        RecordingScope recording(session);
        for (const auto& words : probe_commands()) run_adb_command(session, words);
        // A first snapshot, since the follow-up commands are chosen from the answers recorded so
        // far.
        capture.commands = recording.recorder().commands(*session.serial);
        for (const auto& words : probe_followup_commands(capture)) run_adb_command(session, words);
        // The framing check runs again for the probe's own capture: a shell that
        // cannot frame turns the pipelining off again; PELLARO_PIPELINING=0 is left as it is.
        if (session.pipelining || session.framing_checked) {
            // Either flag is enough: a session whose earlier check left pipelining off is tried
            // anew, while one with both flags off is not touched.
            session.pipelining = true;
            session.framing_checked = false;
            run_adb_reads(session, probe_session_reads());
        }
        // Replaces the first snapshot, so that the capture also holds the follow-up commands and
        // the framing check.
        capture.commands = recording.recorder().commands(*session.serial);
    }
    capture.program_version = PELLARO_VERSION;
    capture.taken_at = iso_local_time(std::time(nullptr));
    capture.serial = *session.serial;
    capture.model = session.model.empty() ? captured_property(capture, "ro.product.model") : session.model;
    capture.release = captured_property(capture, "ro.build.version.release");
    const std::string sdk = captured_property(capture, "ro.build.version.sdk");
    std::size_t at = 0;
    // "34" gives 34; when no number can be read, sdk stays 0.
    capture.sdk = static_cast<int>(text::read_digits(sdk, at).value_or(0));

    const auto unit_checks = assess_capture(capture);
    print_table(unit_checks);
    const auto kit_checks = show_kit(kit, &capture);
    // Computer, unit, kit: the order shown on the console, and the order in which first_failure
    // looks for the reason to report.
    auto checks = pc;
    checks.insert(checks.end(), unit_checks.begin(), unit_checks.end());
    checks.insert(checks.end(), kit_checks.begin(), kit_checks.end());
    record.capabilities = checks;
    const bool expected = deployment_expected(checks);
    if (expected) {
        print_line("Итог: ✅ развёртывание должно пройти");
    } else {
        print_line("Итог: ❌ развёртывание не пройдёт — " + first_failure(checks));
        record.step_failure = StepFailure{FailureKind::unit_not_ready, first_failure(checks)};
    }
    // The answers are written whatever the forecast was. A failed write adds a warning and leaves
    // the probe's result as it is.
    if (capture_file) {
        if (write_capture(*capture_file, capture)) {
            print_line("📦 Ответы устройства записаны: " + platform::path_to_utf8(*capture_file) + " (" +
                       std::to_string(capture.commands.size()) + " команд)");
        } else {
            print_line("⚠️ Файл ответов не записан: " + platform::path_to_utf8(*capture_file) +
                       " — проверьте, что папка есть и доступна для записи");
            record.warnings.push_back("capture not written: " + platform::path_to_utf8(*capture_file));
        }
    }
    return note_step(record, "probe", expected);
}

UnitAction probe_action(std::optional<std::filesystem::path> capture_file) {
    return {.name = "probe",
            .workflow = [capture_file = std::move(capture_file)](UnitSession& session, ActionRecord& record) {
                // A copy for this run: the captured path stays unchanged, so a second unit's name
                // is not built on top of the first one's.
                std::optional<std::filesystem::path> file = capture_file;
                // Units probed side by side would otherwise write to the same file.
                if (file && session.beside_other_units && session.serial) {
                    file = capture_file_for_unit(*file, *session.serial);
                }
                return probe_unit(session, record, file);
            },
            .reads_suite = false,
            .only_reads = true,
            .probes = true};
}

std::vector<std::string> probe_findings(const std::vector<UnitOutcome>& outcomes) {
    std::vector<std::string> lines;
    // Pointers into the outcomes' own reports, valid because outcomes outlives this call.
    std::vector<const CapabilityCheck*> pc_rows;
    const auto add = [&lines](const CapabilityCheck& row, const std::string& whose) {
        for (auto& line : row_lines(row, whose)) lines.push_back("   " + std::move(line));
    };
    for (const auto& outcome : outcomes) {
        for (const auto& row : outcome.report.capabilities) {
            if (row.mark == CapabilityMark::ok) continue;
            if (!is_pc_row(row)) {
                add(row, outcome.serial + ": ");
                continue;
            }
            // Each unit's report carries its own copy of the computer's rows. Three units with the
            // same failed row give one "ПК: " line, but a row with a different mark or reason is
            // kept as well.
            const bool seen = std::any_of(pc_rows.begin(), pc_rows.end(), [&row](const CapabilityCheck* other) {
                return other->id == row.id && other->mark == row.mark && other->reason == row.reason;
            });
            if (!seen) pc_rows.push_back(&row);
        }
    }
    std::vector<std::string> pc_lines;
    for (const CapabilityCheck* row : pc_rows) {
        for (auto& line : row_lines(*row, "ПК: ")) pc_lines.push_back("   " + std::move(line));
    }
    // The computer's lines go in front of the units', and the heading is inserted after them to
    // end up first. With nothing found the list stays empty, without a heading.
    lines.insert(lines.begin(), pc_lines.begin(), pc_lines.end());
    if (!lines.empty()) lines.insert(lines.begin(), "\n🔎 Что проверки нашли, кроме ✅:");
    return lines;
}

std::filesystem::path capture_file_for_unit(const std::filesystem::path& file, const std::string& serial) {
    std::filesystem::path named = file;
    // Only the last part of the path changes: "out/probe.json" for serial "ABC1" becomes
    // "out/probe_ABC1.json" if file_name_serial leaves the serial as it is. The parts are joined
    // as UTF-8 and turned back into a path.
    named.replace_filename(platform::path_from_utf8(platform::path_to_utf8(file.stem()) + "_" + file_name_serial(serial) +
                                                    platform::path_to_utf8(file.extension())));
    return named;
}

}  // namespace installer
