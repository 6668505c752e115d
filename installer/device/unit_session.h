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

#include "installer/common.h"
#include "installer/device/change_log.h"
#include "installer/device/plan_mode.h"
#include "platform/process.h"

namespace installer {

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

// One step of a workflow and whether it succeeded, for the run's report.
struct StepOutcome {
    std::string step;
    bool ok = false;
    double duration_seconds = 0;  // from the end of the step before (or the action's start)
    std::string error;            // a failed step's one line: what failed and what to do
};

// One capability of the unit a deployment relies on, as a probe found it.
struct CapabilityCheck {
    std::string id;           // "package_versions", "appops", ...
    std::string title;        // as the console shows it
    std::string mark;         // "ok", "warning" (the deployment works around it) or "failure"
    std::string reason;       // what the unit answered
    std::string consequence;  // what the deployment will do about it; empty when nothing
};

struct UnitSession {
    std::filesystem::path adb;           // the adb program (a path or a bare command name)
    std::filesystem::path aapt;          // the APK tool
    std::string aapt_name = "aapt";      // its display name
    std::optional<std::string> serial;   // the chosen unit; none until chosen
    std::string model;                   // its model as adb lists it (may stay empty)
    Timing timing;
    CommandRunner* runner = &process_runner();  // never null
    Transcript* transcript = nullptr;           // none: nothing is recorded
    // The answer to every question that would delete an app's data, given up
    // front for a run without the menu (yes only with --reinstall); none: the
    // technician is asked. With the answer no, an installed version equal to
    // or newer than the APK's is kept instead of asked about.
    std::optional<bool> standing_answer;
    // Warnings of the current action for its report (an installed version
    // newer than the kit's that was kept, ...), in order.
    std::vector<std::string> warnings;
    // Writes of the current action are recorded with the values they replaced
    // (each batch of writes is preceded by one batch of reads of what it changes).
    bool record_writes = false;
    std::vector<RecordedWrite> writes;          // in the order written
    int recording_paused = 0;                   // >0: inside a recorded run, whose own writes it records
    // Plan mode (see plan_mode.h): commands that would change the unit are
    // written into this plan instead of run; none: every command runs.
    std::optional<ActionPlan> plan;
    // What a probe of the current action found, in order.
    std::vector<CapabilityCheck> capabilities;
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
    std::vector<StepOutcome> steps;             // the steps of the current action, in order
    std::chrono::steady_clock::time_point step_started{};  // when the current step began
    // The last failure line shown during the current step ("Install failed:
    // X: reason", "❌ ...", "ERROR: ..."): the step's error when it fails.
    std::string step_failure;
    // Package reports read in the current action, by package (see read_package_report).
    std::map<std::string, CommandResult> package_reports;
    // Notification listeners put on the unit's list and allowed in the current
    // action: nothing the program does takes one off again, so a second
    // request for one repeats identical reads and writes and is left out.
    std::set<std::string> listeners_enabled;
    bool beside_other_units = false;  // one of several units worked on at once
    // adb's last answer to "devices -l" in this session (what "no unit" advice reads).
    std::optional<std::string> listed_devices;
    // Told what the unit is doing now (a step that starts, a pause), as the
    // console shows it; a unit run beside others shows it when it has been
    // silent a while. May be empty.
    std::function<void(const std::string&)> on_progress;
    // Told of each step as it ends (a unit run beside others shows it); may be empty.
    std::function<void(const StepOutcome&)> on_step;
};

// Notes a step of the current action and passes its success on; a failed
// step's error is the failure line shown during it, else what the step is,
// followed by what to do.
bool note_step(UnitSession& session, std::string step, bool ok);

// Keeps a line shown on the console as the current step's failure line when it
// reports a failure; a line that goes on a failure line ending in ":" (the
// package manager's reason) is added to it.
void note_console_line(UnitSession& session, std::string_view line);

// What to do after a failed step of this name.
std::string step_advice(std::string_view step);

// Shows what the action is doing now on the console and tells on_progress.
void show_progress(UnitSession& session, const std::string& line);

// A fixed pause for the unit to settle, said on the console first ("⏳ 3 с:
// WHY") when it is longer than a second; Ctrl+C ends it.
void fixed_pause(UnitSession& session, std::chrono::milliseconds pause, std::string_view why);

// The fixed pauses' length from the variable PELLARO_FIXED_PAUSE_MS: a whole
// number of milliseconds from 0 to 10000; none for anything else (the pauses
// keep their lengths). Test runs against the simulated unit, which needs no
// time to settle, set it; a real unit does need the pauses.
std::optional<std::chrono::milliseconds> fixed_pause_override(std::string_view value);

// A session with the tool paths of the configuration and the real runner;
// pipelining and the fixed pauses as the environment says.
UnitSession make_session(const InstallerConfig& config);

// The chosen unit left the bus: raised by the first device command that finds
// it gone (after one message), caught where the workflow started, which stops.
// Not a std::exception, so that the catch-alls of single steps let it through.
struct UnitLost {
    std::string serial;
};

}  // namespace installer
