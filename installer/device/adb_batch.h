// Runs of unit commands whose words do not depend on each other's answers: one
// `adb shell` session fed a framed script instead of one adb run per command.
// Each command keeps its words and order and comes back with its own exit
// status, standard output and standard error; the transcript records each
// command as if it had run alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/device/unit_session.h"

namespace installer {

// The most commands one shell session holds; a longer run is cut into
// sessions of this size, so that no session's limit grows without bound.
inline constexpr std::size_t MAX_SESSION_COMMANDS = 64;

// The limit of a session of `commands` commands: the general limit plus an
// allowance per command (a slow unit answers each command in its own time).
std::chrono::milliseconds session_limit(const Timing& timing, std::size_t commands);

// Runs the commands (each as run_adb_command takes it: "shell" and the unit's
// words) in order and answers one result per command, none where
// run_adb_command would answer none. With pipelining off, or for a single
// command or one that is not a shell command, each runs alone. The others go
// in sessions of at most MAX_SESSION_COMMANDS commands. When a session's
// limit passes, the command whose frame was open is reported (a "⏱" line),
// answers none and is not run again; the commands after it go on in a new
// session. A session that breaks off otherwise leaves its remaining commands
// to run one by one; a unit whose shell cannot run the framing at all gets one
// adb run per command from then on (said once in the transcript). A command
// line too long for the adb client is refused as run_adb_command refuses it.
// Throws what run_adb_command throws.
std::vector<std::optional<CommandResult>> run_adb_batch(UnitSession& session,
                                                        const std::vector<std::vector<std::string>>& commands);

// The same past the session's gate (the mode's own runs use it), filling
// `results` as the answers come back: when the run ends by an exception (the
// unit left, Ctrl+C) the answers that came back before it are there.
void run_adb_batch(UnitSession& session, const std::vector<std::vector<std::string>>& commands,
                   std::vector<std::optional<CommandResult>>& results);

// The same for commands that only read (running one twice changes nothing):
// before the unit's shell has shown that it runs the framing, their own
// session is the check, so no separate check session is run.
std::vector<std::optional<CommandResult>> run_adb_reads(UnitSession& session,
                                                        const std::vector<std::vector<std::string>>& commands);

// Commands queued with what to do with each answer (print its line, count it):
// run_queue sends them as one batch and then calls the replies in queue
// order, so the console shows what it would show with the commands run one by
// one. An entry without words is a step of its own (a line that follows the
// command before it).
using CommandReply = std::function<void(const std::optional<CommandResult>& result)>;

struct QueuedCommand {
    std::vector<std::string> words;
    CommandReply reply;
};

struct CommandQueue {
    std::vector<QueuedCommand> entries;
};

void queue_command(CommandQueue& queue, std::vector<std::string> words, CommandReply reply = {});
void queue_step(CommandQueue& queue, std::function<void()> step);

// Runs what is queued, calls the replies and empties the queue.
void run_queue(UnitSession& session, CommandQueue& queue);

}  // namespace installer
