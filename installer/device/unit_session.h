// This folder holds adb and the unit: the session (here), the gate an
// action's mode puts in front of the unit, adb runs and framed sessions, the
// unit chooser, and the pure readers of the unit's answers.
//
// One unit session: the programs that reach the unit, the chosen unit, the
// time limits and pauses, the transcript, and the runner every device command
// and every APK tool run goes through. The code that talks to the unit takes
// the session by reference instead of reading globals.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/action.h"
#include "installer/common.h"
#include "installer/device/adb_server_notice.h"
#include "platform/process.h"

namespace installer {

class CommandGate;
class Transcript;

// Time limits of child runs and fixed pauses, in one place; tests shrink them.
struct Timing {
    std::chrono::milliseconds adb_run{120'000};        // any adb run without a limit of its own
    std::chrono::milliseconds session_command{1'000};  // added to a shell session's limit per command it holds
    std::uint64_t push_bytes_per_second = std::uint64_t{256} * 1024;  // a slow USB link to a busy unit
    std::chrono::milliseconds install_attempt{30'000};
    std::chrono::milliseconds removal{15'000};
    std::chrono::milliseconds version_run{15'000};
    std::chrono::milliseconds wifi_pause{500};            // between two Wi-Fi commands
    std::chrono::milliseconds after_launcher_stop{1'000};
    std::chrono::milliseconds before_start{3'000};        // the launcher coming back
};

// The limit of a push of `bytes`: the general limit plus the time the bytes
// take at the slow rate.
std::chrono::milliseconds push_limit(const Timing& timing, std::uintmax_t bytes);

// Starts a child and waits for it (to its end or its time limit). Throws what
// platform::run_process throws.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual platform::ProcessOutcome run(const platform::ProcessSpec& spec) = 0;
};

// The runner of real child processes (platform::run_process); it keeps no state.
CommandRunner& process_runner();

// Who a unit is, whatever transport reaches it: its own serial number
// (ro.serialno, the serial adb gives it over USB), its model, its build
// (release, SDK level and the build's fingerprint). An empty field is not
// known. The model is ro.product.model as the unit says it; a report of an
// older version holds the model adb lists instead.
struct UnitIdentity {
    std::string serialno;
    std::string model;
    std::string release;
    std::string sdk;
    std::string fingerprint;
};

// The properties that name the unit beyond its release and SDK level, read
// once at the start of an action that writes (in one run with the start's
// other reads): ro.serialno, ro.product.model, ro.build.fingerprint.
inline constexpr std::string_view IDENTITY_PROPERTIES[] = {"ro.serialno", "ro.product.model", "ro.build.fingerprint"};

// Answers of the unit kept for the current action, so that it does not ask
// twice what nothing since could have changed. Dropped when an action starts
// and ends; each entry says what else drops it.
struct UnitAnswers {
    // Answers of reads, by their words (see kept_reads.h): an install or a
    // removal drops those about packages.
    std::map<std::vector<std::string>, CommandResult> reads;
    // Notification listeners put on the unit's list and allowed: nothing the
    // program does takes one off again, so a second request for one repeats
    // identical reads and writes and is left out.
    std::set<std::string> listeners_enabled;
};

// The unit and how to reach it: the programs, the chosen unit, the time limits
// and pauses, the runner, the transcript, how commands are framed, and what the
// unit answered in the current action. What the action itself does and records
// is the action's (installer/action.h); the gate in front of the unit is its mode.
struct UnitSession {
    InstallerConfig kit;                 // the kit's folders and its tools (logs, APKs, side-load folder)
    std::filesystem::path adb;           // the adb program (a path or a bare command name)
    std::filesystem::path aapt;          // the APK tool
    std::string aapt_name = "aapt";      // its display name
    std::optional<std::string> serial;   // the chosen unit; none until chosen
    std::string model;                   // its model as adb lists it (may stay empty)
    // Who the unit is, as the current action's start read it (empty fields:
    // not read, or the action only reads).
    UnitIdentity identity;
    Timing timing;
    CommandRunner* runner = &process_runner();  // never null
    Transcript* transcript = nullptr;           // none: nothing is recorded
    // The answer to every question that would delete an app's data, given up
    // front for a run without the menu (yes only with --reinstall); none: the
    // technician is asked. With the answer no, an installed version equal to
    // or newer than the APK's is kept instead of asked about.
    std::optional<bool> standing_answer;
    bool unit_lost = false;                     // the chosen unit left the bus during this run
    // The current action's device list showed the chosen unit ready: the
    // action's own checks for a unit take that answer instead of asking adb
    // again (a unit that leaves later is caught by the command that finds it gone).
    bool unit_ready_in_action = false;
    // Runs of commands that do not depend on each other's answers reach the
    // unit as one shell session fed a script; off: one adb run per command
    // (the variable PELLARO_PIPELINING=0, or a unit whose shell could not run
    // the framing).
    bool pipelining = true;
    bool framing_checked = false;               // the unit's shell has run the framing once
    bool beside_other_units = false;  // one of several units worked on at once
    // adb's last answer to "devices -l" in this session (what "no unit" advice reads).
    std::optional<std::string> listed_devices;
    // What adb said about its server in this run (adb_server_notice.h).
    AdbServerNotes adb_server;
    UnitAnswers answers;
    // The action's mode in front of the unit (see command_gate.h); none: every
    // command reaches the unit as sent.
    CommandGate* gate = nullptr;
    // The record of the current action, which keeps the failures the code
    // below the workflow finds (see show_failure); none outside an action.
    ActionRecord* record = nullptr;
};

// Shows the failure and hands it to the session's current action, if any.
void show_failure(const UnitSession& session, const StepFailure& failure);

// The session's time limits as they were, back when this goes (a few reads
// with limits of their own).
class TimingKept {
public:
    explicit TimingKept(UnitSession& session) : session_(session), kept_(session.timing) {}
    ~TimingKept() { session_.timing = kept_; }
    TimingKept(const TimingKept&) = delete;
    TimingKept& operator=(const TimingKept&) = delete;

private:
    UnitSession& session_;
    Timing kept_;
};

// A fixed pause for the unit to settle, said on the console first ("⏳ 3 с:
// WHY") when it is longer than a second; Ctrl+C ends it.
void fixed_pause(UnitSession& session, ActionRecord& record, std::chrono::milliseconds pause, std::string_view why);

// The fixed pauses' length from the variable PELLARO_FIXED_PAUSE_MS: a whole
// number of milliseconds from 0 to 10000; none for anything else (the pauses
// keep their lengths). Test runs against the simulated unit, which needs no
// time to settle, set it; a real unit does need the pauses.
std::optional<std::chrono::milliseconds> fixed_pause_override(std::string_view value);

// A session with the kit and tool paths of the configuration and the real runner;
// pipelining, the fixed pauses and (for tests, PELLARO_ADB_LIMIT_MS read as
// the pauses' variable) the general limit of adb runs as the environment says.
UnitSession make_session(const InstallerConfig& config);

// The chosen unit left the bus: raised by the first device command that finds
// it gone (after one message), caught where the workflow started, which stops.
// Not a std::exception, so that the catch-alls of single steps let it through.
struct UnitLost {
    std::string serial;
    std::string cause;  // why, when adb's words about its server said it; empty otherwise
};

}  // namespace installer
