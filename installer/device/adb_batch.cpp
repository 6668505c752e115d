#include "installer/device/adb_batch.h"

#include <algorithm>
#include <chrono>

#include "installer/device/adb.h"
#include "installer/device/adb_run.h"
#include "installer/device/command_frames.h"
#include "installer/device/transcript.h"
#include "installer/text.h"

namespace installer {

namespace {

bool is_shell_command(const std::vector<std::string>& words) { return words.size() > 1 && words.front() == "shell"; }

// The command line the unit's shell receives: the words after "shell", each quoted.
std::string unit_command_line(const std::vector<std::string>& words) {
    std::vector<std::string> quoted;
    quoted.reserve(words.size() - 1);
    for (std::size_t i = 1; i < words.size(); ++i) quoted.push_back(quote_for_unit_shell(words[i]));
    return text::join(quoted, " ");
}

void note_in_transcript(UnitSession& session, const std::string& line) {
    if (session.transcript) session.transcript->console_text("[" + line + "]\n");
}

void run_alone(UnitSession& session, const std::vector<std::vector<std::string>>& commands, std::size_t from,
               std::vector<std::optional<CommandResult>>& results) {
    for (std::size_t i = from; i < commands.size(); ++i) results.push_back(run_adb_command(session, commands[i]));
}

// One shell session with the framed script; the answers of the commands whose
// frames came back whole (none when adb could not be run).
struct SessionRun {
    std::optional<platform::ProcessOutcome> outcome;
    std::vector<FramedAnswer> answers;
};

SessionRun run_framed_session(UnitSession& session, const std::vector<std::string>& lines, const std::string& shown) {
    // The marker must not occur in any command line (2^-128 per place, but cheap to rule out).
    std::string marker = new_frame_marker();
    const auto marker_in_lines = [&] {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return text::contains(line, marker); });
    };
    while (marker_in_lines()) marker = new_frame_marker();

    ToolRun run;
    run.words = {"shell"};
    run.input = framed_script(marker, lines);
    run.own_limit_message = true;  // a command that hangs is run again alone, which says so
    run.record_output = false;
    run.shown = shown;
    SessionRun done;
    done.outcome = run_adb_tool(session, run).outcome;
    if (done.outcome) {
        done.answers = read_frames(marker, text::normalise_line_endings(done.outcome->out),
                                   text::normalise_line_endings(done.outcome->err), lines.size());
    }
    return done;
}

// Before the first session of a unit, one with a single no-op command shows
// whether its shell runs the framing: a unit whose shell cannot would
// otherwise run the first real commands twice. False (after one note in the
// transcript) when it cannot; the session then runs every command alone.
bool unit_shell_frames(UnitSession& session) {
    if (session.framing_checked) return session.pipelining;
    const SessionRun probe = run_framed_session(session, {":"}, "shell <<< проверка разметки команд");
    if (!probe.outcome) return false;  // adb could not be run: the commands say so one by one
    session.framing_checked = true;
    const bool framed = probe.answers.size() == 1 && probe.answers.front() == FramedAnswer{};
    if (!framed) {
        session.pipelining = false;
        note_in_transcript(session, "оболочка устройства не выполнила сценарий с разметкой команд; дальше каждая "
                                    "команда — отдельным запуском adb");
    }
    return framed;
}

void record_framed(UnitSession& session, const std::vector<std::string>& words, const FramedAnswer& answer,
                   std::size_t index, std::size_t count) {
    if (!session.transcript) return;
    RunRecord record;
    record.shown = "adb" + (session.serial ? " -s " + *session.serial : std::string()) + " " + text::join(words, " ");
    record.exit_status = answer.exit_status;
    record.out = answer.out;
    record.err = answer.err;
    record.in_session = "команда " + std::to_string(index + 1) + " из " + std::to_string(count) + " сеанса";
    session.transcript->record_run(record);
}

}  // namespace

std::vector<std::optional<CommandResult>> run_adb_batch(UnitSession& session,
                                                        const std::vector<std::vector<std::string>>& commands) {
    std::vector<std::optional<CommandResult>> results;
    results.reserve(commands.size());
    bool all_shell = true;
    for (const auto& words : commands) all_shell = all_shell && is_shell_command(words);
    if (!session.pipelining || commands.size() < 2 || !all_shell) {
        run_alone(session, commands, 0, results);
        return results;
    }

    if (!unit_shell_frames(session)) {
        run_alone(session, commands, 0, results);
        return results;
    }
    std::vector<std::string> lines;
    lines.reserve(commands.size());
    for (const auto& words : commands) lines.push_back(unit_command_line(words));
    const SessionRun done =
        run_framed_session(session, lines, "shell <<< сценарий из " + std::to_string(commands.size()) + " команд");
    const auto& answers = done.answers;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        record_framed(session, commands[i], answers[i], i, commands.size());
        results.push_back(CommandResult{answers[i].exit_status, answers[i].out, answers[i].err});
    }
    if (done.outcome && answers.size() < commands.size()) {
        note_in_transcript(session, "сеанс прервался после " + std::to_string(answers.size()) + " команд из " +
                                        std::to_string(commands.size()) + "; остальные — по одной");
    }
    run_alone(session, commands, answers.size(), results);
    return results;
}

void queue_command(CommandQueue& queue, std::vector<std::string> words, CommandReply reply) {
    queue.entries.push_back({std::move(words), std::move(reply)});
}

void queue_step(CommandQueue& queue, std::function<void()> step) {
    queue.entries.push_back({{}, [step = std::move(step)](const std::optional<CommandResult>&) { step(); }});
}

void run_queue(UnitSession& session, CommandQueue& queue) {
    std::vector<std::vector<std::string>> commands;
    for (const auto& entry : queue.entries) {
        if (!entry.words.empty()) commands.push_back(entry.words);
    }
    const auto results = run_adb_batch(session, commands);
    std::size_t next = 0;
    const std::optional<CommandResult> none;
    for (const auto& entry : queue.entries) {
        const auto& result = entry.words.empty() ? none : results[next++];
        if (entry.reply) entry.reply(result);
    }
    queue.entries.clear();
}

}  // namespace installer
