// A simulated head unit for end-to-end tests: the headunit-sim server on a free
// loopback port with a fresh state folder, a private adb server (its port in
// ANDROID_ADB_SERVER_PORT of this process while it is the newest live unit,
// so every adb run of the program under test uses it) and the unit connected
// and listed as "device" (unless SimOptions says not to wait).
// Everything started here is stopped by its id when the SimUnit goes; the
// simulator also ends with the thread that started it (make and restart units
// on the test's own thread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace pellaro_test {

struct SimOptions {
    std::optional<std::filesystem::path> profile_file;  // copied to DIR/profile.json
    std::optional<std::string> profile_json;            // the profile's text instead of a file
    // Neither: the simulator's stock profile.
    // The simulator's server program (its applets beside it). None: the one the
    // tests use as a unit, which a sanitizer build keeps plain and optimised
    // (it starts an applet per unit command); the simulator's own tests name
    // the instrumented one.
    std::optional<std::filesystem::path> server_program = std::nullopt;
    // False: adb connects once and the unit is left however adb lists it (a
    // unit that has not allowed the PC's key stays "unauthorized").
    bool wait_for_device = true;
};

// One applet call as the unit's journal recorded it.
struct JournalRecord {
    std::vector<std::string> words;  // argv, the applet's name first
    int exit = 0;
    double time = 0;  // Unix seconds
};

struct SimUnit {
    explicit SimUnit(const SimOptions& options = {});
    ~SimUnit();
    SimUnit(const SimUnit&) = delete;
    SimUnit& operator=(const SimUnit&) = delete;

    std::filesystem::path work_dir;      // temporary folder of this unit, removed at the end
    std::filesystem::path state_dir;     // DIR of the simulator
    std::filesystem::path journal_path;  // DIR/journal.jsonl
    std::string adb_path;
    std::string serial;                  // "127.0.0.1:PORT" as adb lists it
    std::uint16_t port = 0;              // the simulator's port
    std::uint16_t adb_server_port = 0;
    pid_t server_pid = -1;
    std::string server_program;          // the simulator's server program
};

// Runs adb with the words (the fixture's private server); no standard input
// unless given. The time limit guards a test against a hanging unit.
platform::ProcessOutcome run_adb(const SimUnit& unit, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Stops the simulator and starts it again on the same port with the same
// state folder (its profile kept), then reconnects adb and waits for "device".
void restart_sim_server(SimUnit& unit);

// Host path of a path on the unit ("/data/local/tmp/x" -> DIR/fs/data/local/tmp/x).
std::filesystem::path unit_file(const SimUnit& unit, std::string_view device_path);

// Process id of the private adb server (the one listening on the unit's
// adb_server_port), found among the running processes; none when none runs.
std::optional<pid_t> adb_server_pid(const SimUnit& unit);

// The journal's records in order; none when the unit ran no applet yet. A
// record still being written (no newline yet) is left for the next read.
std::vector<JournalRecord> read_journal(const SimUnit& unit);

}  // namespace pellaro_test
