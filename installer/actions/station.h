// Station mode: the program waits for units and runs the action on each as
// soon as adb lists it ready, each in a session of its own beside the others.
// A unit that finished stays finished while it stays attached; one that left
// the bus is run again when it comes back (a run it left ends as "unit
// lost"). Every finished run is a row in the day's record.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/actions/run_report.h"
#include "installer/actions/several_units.h"
#include "installer/device/unit_choice.h"
#include "installer/device/unit_session.h"
#include "installer/actions/unit_action.h"

namespace installer {

// What the watch knows between two device lists.
struct WatchBook {
    std::set<std::string> running;
    std::set<std::string> finished;              // ran to an end while attached
    std::map<std::string, std::string> advised;  // serial -> the state whose advice was shown
};

// What to do after a device list.
struct WatchMoves {
    std::vector<AttachedDevice> start;   // ready, neither running nor finished: run now
    std::vector<AttachedDevice> advise;  // not usable, in a state not advised on yet
    std::vector<std::string> left;       // finished units no longer listed: run again when back
};

// Pure: the moves for this device list; the book is updated as if they were made.
WatchMoves next_moves(WatchBook& book, const std::vector<AttachedDevice>& listed);

// Pure: a run ended with this result. A unit that left mid-run ("unit lost")
// is not finished: it is run again when it is listed ready again.
void note_run_end(WatchBook& book, const std::string& serial, RunResult result);

struct WatchTally {
    int done = 0;
    int failed = 0;
    int running = 0;
    int needs_hand = 0;  // done, the unit needing a hand
};

// Pure: the tally of a shift's runs: each unit counted once, by its last run,
// and a unit that runs again counted as running only.
WatchTally shift_tally(const std::vector<UnitOutcome>& runs, const std::set<std::string>& running);

// Pure: "готово 7, ошибок 1, в работе 2" (", нужно вмешательство N" when some need a hand).
std::string tally_line(const WatchTally& tally);

// Watches for units until Ctrl+C, then stops the runs in progress, shows the
// day's table and throws platform::Interrupted (exit 130). End of input does
// not stop it.
void watch_units(const UnitSession& base, const UnitAction& action);

}  // namespace installer
