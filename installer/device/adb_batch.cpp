#include "installer/device/adb_batch.h"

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

    std::vector<std::string> lines;
    lines.reserve(commands.size());
    for (const auto& words : commands) lines.push_back(unit_command_line(words));
    // The marker must not occur in any command line (2^-128 per place, but cheap to rule out).
    std::string marker = new_frame_marker();
    const auto marker_in_lines = [&] {
        for (const auto& line : lines) {
            if (text::contains(line, marker)) return true;
        }
        return false;
    };
    while (marker_in_lines()) marker = new_frame_marker();

    ToolRun run;
    run.words = {"shell"};
    run.input = framed_script(marker, lines);
    run.own_limit_message = true;  // a command that hangs is run again alone, which says so
    run.record_output = false;
    run.shown = "shell <<< сценарий из " + std::to_string(commands.size()) + " команд";
    const ToolOutcome done = run_adb_tool(session, run);
    if (!done.outcome) {
        run_alone(session, commands, 0, results);
        return results;
    }
    const auto answers = read_frames(marker, text::normalise_line_endings(done.outcome->out),
                                     text::normalise_line_endings(done.outcome->err), commands.size());
    if (answers.empty() && !done.outcome->timed_out && !session.framing_seen) {
        session.pipelining = false;
        note_in_transcript(session, "оболочка устройства не выполнила сценарий с разметкой команд; дальше каждая "
                                    "команда — отдельным запуском adb");
    } else if (!answers.empty()) {
        session.framing_seen = true;
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        record_framed(session, commands[i], answers[i], i, commands.size());
        results.push_back(CommandResult{answers[i].exit_status, answers[i].out, answers[i].err});
    }
    if (answers.size() < commands.size() && session.pipelining) {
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
