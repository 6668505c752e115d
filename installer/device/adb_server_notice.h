// What adb said about its server during this run of the program, kept on the
// session: the technician is told once of each kind (the console, standard
// error and the current action's report), and a unit lost right after it is
// lost with that cause.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "installer/device/adb_server_words.h"

namespace installer {

struct UnitSession;

struct AdbServerNotes {
    std::optional<AdbServerEvent> last_clash;  // the last server of another version met
    std::optional<AdbServerEvent> last;        // the last event of any kind
    std::size_t runs = 0;                      // adb runs read so far (those that reach the server)
    std::size_t last_run = 0;                  // the run that brought `last`
    std::set<AdbServerKind> told;              // the kinds the technician was told of
    // Told outside an action: the warning waits for the next action's report.
    std::string pending_warning;
};

// Reads the output of one finished adb run that reached the server (every run
// but `adb version`) for adb's words about its server, keeps what it found on
// the session and tells the technician once per kind.
void note_adb_server_words(UnitSession& session, std::string_view out, std::string_view err);

// Why the chosen unit left, when adb's words about its server came in the run
// that found it gone or the one before: "сервер adb перезапущен: ..."; none
// otherwise.
std::optional<std::string> adb_server_loss_cause(const AdbServerNotes& notes);

}  // namespace installer
