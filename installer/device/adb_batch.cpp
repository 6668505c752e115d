#include "installer/device/adb_batch.h"

#include <algorithm>
#include <chrono>

#include "installer/device/adb.h"
#include "installer/device/adb_run.h"
#include "installer/device/command_frames.h"
#include "installer/device/command_gate.h"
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
    run.limit = session_limit(session.timing, lines.size());
    run.own_limit_message = true;  // the command whose frame was open is named below
    run.record_output = false;
    run.shown = shown;
    run.check_unit = false;  // the whole frames are taken first (see unit_gone_after)
    SessionRun done;
    done.outcome = run_adb_tool(session, run).outcome;
    if (done.outcome) done.answers = read_frames(marker, done.outcome->out, done.outcome->err, lines.size());
    return done;
}

// After a session's whole frames are taken: a session that suggests the unit
// left the bus ends here (UnitLost), with the answers that came back kept.
void unit_gone_after(UnitSession& session, const SessionRun& done) {
    if (done.outcome) check_unit_after(session, *done.outcome);
}

// The unit's shell could not run the framing: every command runs alone from
// now on, said once in the transcript.
void stop_pipelining(UnitSession& session) {
    session.pipelining = false;
    note_in_transcript(session, "оболочка ГУ не выполнила сценарий с разметкой команд; дальше каждая "
                                "команда — отдельным запуском adb");
}

// Before the first session of a unit, one with a single no-op command shows
// whether its shell runs the framing: a unit whose shell cannot would
// otherwise run the first real commands twice. False (after one note in the
// transcript) when it cannot; the session then runs every command alone.
bool unit_shell_frames(UnitSession& session) {
    if (session.framing_checked) return session.pipelining;
    const SessionRun probe = run_framed_session(session, {":"}, "shell <<< проверка разметки команд");
    unit_gone_after(session, probe);
    if (!probe.outcome) return false;  // adb could not be run: the commands say so one by one
    session.framing_checked = true;
    const bool framed = probe.answers.size() == 1 && probe.answers.front() == FramedAnswer{};
    if (!framed) stop_pipelining(session);
    return framed;
}

void record_framed(UnitSession& session, const std::vector<std::string>& words, const FramedAnswer* answer,
                   std::size_t index, std::size_t count) {
    if (!session.transcript) return;
    RunRecord record;
    record.shown = "adb" + (session.serial ? " -s " + *session.serial : std::string()) + " " + text::join(words, " ");
    if (answer) {
        record.exit_status = answer->exit_status;
        record.out = answer->out;
        record.err = answer->err;
    } else {
        record.timed_out = true;
    }
    record.in_session = "команда " + std::to_string(index + 1) + " из " + std::to_string(count) + " сеанса";
    session.transcript->record_run(record);
}

using Results = std::vector<std::optional<CommandResult>>;

// Records the answers that came back whole and keeps them as the results of
// the session's commands (`indices[k]` is the k-th command of the session).
void take_answers(UnitSession& session, const std::vector<std::vector<std::string>>& commands,
                  const std::vector<std::size_t>& indices, const std::vector<FramedAnswer>& answers,
                  Results& results) {
    for (std::size_t k = 0; k < answers.size(); ++k) {
        record_framed(session, commands[indices[k]], &answers[k], k, indices.size());
        results[indices[k]] = CommandResult{answers[k].exit_status, answers[k].out, answers[k].err};
    }
}

// Runs the commands at `indices` (all of them shell commands) in framed
// sessions of at most MAX_SESSION_COMMANDS each, filling their results.
void run_in_sessions(UnitSession& session, const std::vector<std::vector<std::string>>& commands,
                     std::vector<std::size_t> indices, Results& results) {
    while (!indices.empty()) {
        const std::size_t count = std::min(indices.size(), MAX_SESSION_COMMANDS);
        const std::vector<std::size_t> chunk(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(count));
        indices.erase(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(count));
        if (chunk.size() == 1) {
            results[chunk.front()] = run_adb_command(session, commands[chunk.front()]);
            continue;
        }
        std::vector<std::string> lines;
        lines.reserve(chunk.size());
        for (const std::size_t i : chunk) lines.push_back(unit_command_line(commands[i]));
        const SessionRun done =
            run_framed_session(session, lines, "shell <<< сценарий из " + std::to_string(chunk.size()) + " команд");
        const auto& answers = done.answers;
        take_answers(session, commands, chunk, answers, results);
        unit_gone_after(session, done);
        if (answers.size() == chunk.size()) continue;
        std::vector<std::size_t> rest(chunk.begin() + static_cast<std::ptrdiff_t>(answers.size()), chunk.end());
        if (done.outcome && done.outcome->timed_out) {
            // The command whose frame was open when the limit passed is the one
            // that did not answer: it is reported and not run again; the ones
            // after it go on in a new session.
            const std::size_t open = rest.front();
            rest.erase(rest.begin());
            record_framed(session, commands[open], nullptr, answers.size(), chunk.size());
            print_limit_passed(session, session_limit(session.timing, chunk.size()),
                               text::join(commands[open], " "));
            note_in_transcript(session, "сеанс остановлен по времени на команде " + std::to_string(answers.size() + 1) +
                                            " из " + std::to_string(chunk.size()) +
                                            "; она не повторяется, остальные — новым сеансом");
            rest.insert(rest.end(), indices.begin(), indices.end());
            indices = std::move(rest);
            continue;
        }
        if (done.outcome) {
            note_in_transcript(session, "сеанс прервался после " + std::to_string(answers.size()) + " команд из " +
                                            std::to_string(chunk.size()) + "; остальные — по одной");
        }
        for (const std::size_t i : rest) results[i] = run_adb_command(session, commands[i]);
    }
}

}  // namespace

std::chrono::milliseconds session_limit(const Timing& timing, std::size_t commands) {
    return timing.adb_run + timing.session_command * static_cast<std::int64_t>(commands);
}

std::vector<std::optional<CommandResult>> run_adb_batch(UnitSession& session,
                                                        const std::vector<std::vector<std::string>>& commands) {
    if (std::any_of(commands.begin(), commands.end(), [&](const auto& words) { return gate_takes(session, words); })) {
        return session.gate->run(session, commands);
    }
    Results results(commands.size());
    run_adb_batch(session, commands, results);
    return results;
}

void run_adb_batch(UnitSession& session, const std::vector<std::vector<std::string>>& commands,
                   std::vector<std::optional<CommandResult>>& results) {
    results.assign(commands.size(), std::nullopt);
    bool all_shell = true;
    for (const auto& words : commands) all_shell = all_shell && is_shell_command(words);
    if (!session.pipelining || commands.size() < 2 || !all_shell || !unit_shell_frames(session)) {
        for (std::size_t i = 0; i < commands.size(); ++i) results[i] = run_adb_command(session, commands[i]);
        return;
    }
    // A command line the adb client would refuse alone is refused here too, so
    // that a command answers the same in a session and alone.
    std::vector<std::size_t> framed;
    framed.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (unit_command_too_long(commands[i])) {
            results[i] = run_adb_command(session, commands[i]);
        } else {
            framed.push_back(i);
        }
    }
    run_in_sessions(session, commands, std::move(framed), results);
}

std::vector<std::optional<CommandResult>> run_adb_reads(UnitSession& session,
                                                        const std::vector<std::vector<std::string>>& commands) {
    const bool fits_one_session = commands.size() >= 2 && commands.size() <= MAX_SESSION_COMMANDS &&
                                  std::all_of(commands.begin(), commands.end(), [](const auto& words) {
                                      return is_shell_command(words) && !unit_command_too_long(words);
                                  });
    const bool gated =
        std::any_of(commands.begin(), commands.end(), [&](const auto& words) { return gate_takes(session, words); });
    if (gated || session.framing_checked || !session.pipelining || !fits_one_session) {
        return run_adb_batch(session, commands);
    }

    std::vector<std::string> lines;
    lines.reserve(commands.size());
    for (const auto& words : commands) lines.push_back(unit_command_line(words));
    const SessionRun done =
        run_framed_session(session, lines, "shell <<< сценарий из " + std::to_string(commands.size()) + " команд");
    Results results(commands.size());
    std::vector<std::size_t> indices(commands.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    const auto& answers = done.answers;
    take_answers(session, commands, indices, answers, results);
    unit_gone_after(session, done);
    // Whole frames show that the shell frames; none from a session that ended
    // in time show that it cannot.
    if (done.outcome && (!answers.empty() || !done.outcome->timed_out)) {
        session.framing_checked = true;
        if (answers.empty()) stop_pipelining(session);
    }
    // Whatever did not come back is read again alone.
    for (std::size_t i = answers.size(); i < commands.size(); ++i) results[i] = run_adb_command(session, commands[i]);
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
