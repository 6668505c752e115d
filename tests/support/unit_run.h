// Running installer operations against the simulated head unit: the
// printed lines, the unit's journal of applet calls and its state afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/device/unit_session.h"
#include "tests/support/sim_fixture.h"

namespace unit_run {

using pellaro_test::JournalRecord;

// A user package as a profile writes it.
struct AppSpec {
    std::string name;
    std::vector<std::string> permissions;
    std::vector<std::string> accessibility_services;  // class names as the manifest writes them
    std::vector<std::string> notification_listeners;
};

nlohmann::json app_entry(const AppSpec& app);

// The stock unit with these user packages and secure settings, plus traits.
nlohmann::json unit_profile(const std::vector<AppSpec>& apps,
                            const nlohmann::json& secure_settings = nlohmann::json::object(),
                            const nlohmann::json& traits = nlohmann::json::object());

struct UnitRun {
    std::vector<std::string> lines;    // what the operation printed
    std::vector<JournalRecord> calls;  // applet calls it caused on the unit
    nlohmann::json state;              // the unit's state afterwards (null before any call)
};

// Starts a unit with the profile and points the test session's adb at it.
std::unique_ptr<pellaro_test::SimUnit> start_unit(const nlohmann::json& profile);

// Starts a unit per profile and connects each to the adb server of the last
// one (the test session's from then on), waiting up to 30 s for adb to list
// every one as usable.
std::vector<std::unique_ptr<pellaro_test::SimUnit>> start_units_on_one_server(
    const std::vector<nlohmann::json>& profiles);

// The session the in-process tests of this thread talk to the unit through:
// the unit of the last start_unit (or the adb named here), Debian's aapt, the
// real runner, the program's time limits, fixed pauses of 20 ms (the
// simulated unit needs no time to settle), and no unit chosen (one unit is
// attached).
installer::UnitSession& unit_session();

// The advice the program prints when it finds no unit, with the session's adb.
std::string no_unit_advice(const installer::UnitSession& session);
// A fresh test session for the adb program.
installer::UnitSession& use_adb(const std::string& adb_program);

// Runs the operation with standard output captured.
UnitRun run_on_unit(const pellaro_test::SimUnit& unit, const std::function<void()>& operation);
// The same for an operation on the test session (unit_session()).
UnitRun run_on_unit(const pellaro_test::SimUnit& unit,
                    const std::function<void(installer::UnitSession& session)>& operation);
// The same for a workflow step on the test session and a fresh action record.
UnitRun run_on_unit(const pellaro_test::SimUnit& unit,
                    const std::function<void(installer::UnitSession& session, installer::ActionRecord& record)>& operation);

// Calls whose words begin with the given ones.
std::vector<JournalRecord> calls_starting(const std::vector<JournalRecord>& calls,
                                          const std::vector<std::string>& head);

// Whether a journal entry (the applet's words) only reads the unit's state;
// every other call changes something. The tests' own list, kept apart from
// the program's.
bool only_reads(const std::vector<std::string>& words);

std::string secure_setting(const nlohmann::json& state, const std::string& name);
std::string global_setting(const nlohmann::json& state, const std::string& name);

// Index of the first line equal to `line` at or after `from`; -1 when absent.
int find_line(const std::vector<std::string>& lines, const std::string& line, int from = 0);
// Index of the first line starting with `prefix` at or after `from`; -1 when absent.
int find_prefix(const std::vector<std::string>& lines, const std::string& prefix, int from = 0);

}  // namespace unit_run
