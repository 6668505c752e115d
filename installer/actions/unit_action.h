// This folder holds one action on one or many units and what it leaves
// behind: the action wrapper (here) and the scope it runs in, with its
// transcript and report (action_scope.h), the
// report's shape, several units at once with their progress board, and
// station mode with its day record.
//
// One action on one unit (a menu entry or a run without the menu): its
// transcript, its JSON report beside it, the mode it runs in (its writes
// recorded, or held back in a plan), and the one place where a unit that left
// the bus ends the workflow.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/action.h"
#include "installer/common.h"
#include "installer/device/unit_session.h"

namespace installer {

struct RunReport;

// Runs the workflow with the console copied into a transcript, and writes the
// transcript and the report into the log folder; the paths are printed at the
// end. True when the workflow succeeded and none of the steps it noted failed
// (false when the unit left the bus).
// platform::Interrupted and platform::EndOfInput pass on after the files are
// written.
// `report`, when given, receives the action's report (also when it ends by
// an interrupt). `record` is where the action's record starts: who is told of
// its steps and progress (a unit run beside others).
bool run_unit_action(UnitSession& session, const UnitAction& action, RunReport* report = nullptr,
                     ActionRecord record = {});

// Where logs may go, first choice first: "logs" beside the program, then the
// user's local application data folder (the kit may sit on a read-only stick).
std::vector<std::filesystem::path> log_folders(const InstallerConfig& config);

// The user's local application data folder (LOCALAPPDATA), else the temporary folder.
std::filesystem::path local_data_folder();

// The log folder an action will write to: the first of log_folders() that
// takes a file (one is made and removed to see), with the ones before it that
// did not; none when none does.
struct LogFolderChoice {
    std::optional<std::filesystem::path> folder;
    std::vector<std::filesystem::path> refused;
};
LogFolderChoice choose_log_folder(const InstallerConfig& config);

// The serial with every character that a file name may not hold (":" of a
// network unit, "/" ...) as "_".
std::string file_name_serial(const std::string& serial);

// "2026-12-16_03-41-07_SERIAL_ACTION": the serial with every character that a
// file name may not hold (":" of a network unit, "/" ...) as "_".
std::string log_file_stem(const std::tm& local, const std::string& serial, const std::string& action);

}  // namespace installer
