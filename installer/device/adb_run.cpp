#include "installer/device/adb_run.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "installer/console_io.h"
#include "installer/device/adb_server_notice.h"
#include "installer/device/transcript.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace installer {

namespace {

using Clock = std::chrono::steady_clock;

bool is_existing_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A bare command name is looked up in the directories of PATH, as the
// process layer will do when it starts it.
std::optional<std::string> find_on_search_path(const std::string& name) {
    const auto search_path = platform::get_environment("PATH");
    if (!search_path) return std::nullopt;
    const char list_separator = std::filesystem::path::preferred_separator == '\\' ? ';' : ':';
    const std::string host_name = platform::tool_file_name(name);
    for (const auto directory : text::split(*search_path, list_separator)) {
        if (directory.empty()) continue;
        const auto folder = platform::path_from_utf8(directory);
        if (is_existing_file(folder / platform::path_from_utf8(name)) ||
            is_existing_file(folder / platform::path_from_utf8(host_name))) {
            return name;
        }
    }
    return std::nullopt;
}

// adb's own words for a device it cannot reach ("device 'X' not found",
// "device offline", "error: closed", "no devices/emulators found"); a unit
// command's own refusal rarely says any of them, and a false alarm costs one
// look at the device list. A push that finds the unit gone says so on its
// standard output ("adb: error: failed to get feature set: device offline"),
// where a shell command's own answer goes, so only that phrase is looked for
// there.
bool sounds_like_lost_unit(const platform::ProcessOutcome& outcome) {
    if (outcome.timed_out) return true;
    if (outcome.exit_status == 0) return false;
    const std::string err = text::ascii_lower(outcome.err);
    for (const char* sign : {"not found", "offline", "error: closed", "no devices", "unauthorized",
                             "protocol fault", "connection reset", "device still"}) {
        if (text::contains(err, sign)) return true;
    }
    return text::contains(text::ascii_lower(outcome.out), "failed to get feature set");
}

// Runs one child through the session's runner and writes its record.
ToolOutcome run_recorded(UnitSession& session, const platform::ProcessSpec& spec, const std::string& shown,
                         bool record_output = true) {
    RunRecord record;
    record.shown = shown;
    if (record_output) record.input = spec.input;
    const auto start = Clock::now();
    const auto finish = [&] {
        record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (session.transcript) session.transcript->record_run(record);
    };
    ToolOutcome result;
    try {
        result.outcome = session.runner->run(spec);
    } catch (const platform::Interrupted&) {
        record.failure = "прервано";
        finish();
        throw;
    } catch (const std::exception& failure) {
        result.failure = failure.what();
    } catch (...) {
        result.failure = "unknown error";
    }
    if (result.outcome) {
        record.exit_status = result.outcome->exit_status;
        record.timed_out = result.outcome->timed_out;
        if (record_output) {
            record.out = result.outcome->out;
            record.err = result.outcome->err;
        }
    } else {
        record.failure = result.failure;
    }
    finish();
    return result;
}

std::string seconds_of(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    if (count % 1000 == 0) return std::to_string(count / 1000);
    return std::to_string(count / 1000) + "." + std::to_string(count % 1000 / 100);
}

}  // namespace

std::optional<std::string> find_adb_program(const UnitSession& session) {
    const auto& adb = session.adb;
    if (adb.empty()) return std::nullopt;
    if (is_existing_file(adb)) return platform::path_to_utf8(adb);
    if (!adb.has_parent_path()) return find_on_search_path(platform::path_to_utf8(adb));
    return std::nullopt;
}

ToolOutcome run_adb_tool(UnitSession& session, const ToolRun& run) {
    const auto program = find_adb_program(session);
    if (!program) return {std::nullopt, "adb не найден"};
    platform::ProcessSpec spec;
    spec.program = *program;
    const bool addressed = run.for_unit && session.serial;
    if (addressed) spec.args = {"-s", *session.serial};
    spec.args.insert(spec.args.end(), run.words.begin(), run.words.end());
    spec.input = run.input;
    spec.timeout = run.limit.count() > 0 ? run.limit : session.timing.adb_run;

    std::vector<std::string> shown_args;
    if (addressed) shown_args = {"-s", *session.serial};
    const std::string words_shown = run.shown.empty() ? text::join(run.words, " ") : run.shown;
    const std::string shown = "adb" + (shown_args.empty() ? std::string() : " " + text::join(shown_args, " ")) +
                              " " + words_shown;
    ToolOutcome result = run_recorded(session, spec, shown, run.record_output);
    // `adb version` alone never reaches the server: the first run that does
    // may start it as usual.
    const bool reaches_server = !(run.words.size() == 1 && run.words.front() == "version");
    if (result.outcome && reaches_server) note_adb_server_words(session, result.outcome->out, result.outcome->err);

    if (result.outcome && result.outcome->timed_out && !run.own_limit_message) {
        print_limit_passed(session, *spec.timeout, words_shown);
    }
    if (addressed && result.outcome && run.check_unit) check_unit_after(session, *result.outcome);
    return result;
}

void check_unit_after(UnitSession& session, const platform::ProcessOutcome& outcome) {
    if (session.serial && sounds_like_lost_unit(outcome)) ensure_unit_still_attached(session);
}

void print_limit_passed(const UnitSession& session, std::chrono::milliseconds limit, const std::string& words_shown,
                        const std::string& remedy) {
    show_failure(session, {FailureKind::timed_out,
                           "⏱ Нет ответа за " + seconds_of(limit) + " с: adb " + words_shown + " (ГУ " +
                               session.serial.value_or("по умолчанию") + "); команда остановлена.",
                           remedy});
}

std::string long_wait_line(const std::string& what, std::chrono::milliseconds limit) {
    if (limit <= std::chrono::seconds(5)) return {};
    return "   ⏳ ждём " + what + ", не дольше " + seconds_of(limit) + " с";
}

ToolOutcome run_apk_tool(UnitSession& session, const std::vector<std::string>& words) {
    platform::ProcessSpec spec;
    spec.program = platform::path_to_utf8(session.aapt);
    if (spec.program.empty()) return {std::nullopt, "no APK tool is configured"};
    spec.args = words;
    spec.timeout = session.timing.adb_run;
    return run_recorded(session, spec, session.aapt_name + " " + text::join(words, " "));
}

}  // namespace installer
