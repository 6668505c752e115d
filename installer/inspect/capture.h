// A capture: every command a run sent to the unit, with its words, exit
// status, standard output and standard error whole, and the unit's model,
// release and SDK level. A technician sends one home from a unit nobody at
// home has; it becomes a test fixture and the simulated unit can answer from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/device/unit_session.h"

namespace installer {

inline constexpr int CAPTURE_VERSION = 1;

struct CapturedCommand {
    std::vector<std::string> words;    // adb's words after "-s SERIAL": {"shell", "pm", "path", "P"}
    std::optional<std::string> input;  // the script a shell session was fed
    int exit_status = -1;
    bool timed_out = false;
    double duration_seconds = 0;
    std::string out;  // as adb passed it on (line endings untouched)
    std::string err;
};

struct UnitCapture {
    std::string program_version;
    std::string taken_at;  // ISO 8601 local time with offset
    std::string serial;
    std::string model;
    std::string release;
    int sdk = 0;
    std::vector<CapturedCommand> commands;
};

// The first answer to exactly these words that was not a session fed a
// script; none when the capture holds none.
const CapturedCommand* find_answer(const UnitCapture& capture, const std::vector<std::string>& words);

// The answer as the program's readers take it (line endings normalised).
CommandResult as_result(const CapturedCommand& command);

// A property of the unit as the capture's read of it (the probe's "getprop
// NAME") shows it, trimmed; empty when it was not read or refused.
std::string captured_property(const UnitCapture& capture, const std::string& name);

nlohmann::ordered_json capture_object(const UnitCapture& capture);
std::string capture_json(const UnitCapture& capture);

// Reads a capture file's text; throws std::runtime_error naming what is wrong
// (not JSON, another capture version, a command without words, ...).
UnitCapture parse_capture(std::string_view text);

// Writes the capture through a temporary file and a rename; false when it
// could not be written (nothing is left half-written).
bool write_capture(const std::filesystem::path& file, const UnitCapture& capture);

// A runner that passes every run on to another and keeps each run of the
// session's adb (not of the APK tool) as a captured command. The device list
// keeps only the line of `kept_serial` (other devices on the same PC, a
// technician's phone among them, stay out of the file).
class RecordingRunner : public CommandRunner {
public:
    RecordingRunner(CommandRunner& inner, std::string adb_program);
    platform::ProcessOutcome run(const platform::ProcessSpec& spec) override;
    // The commands recorded so far, the device list cut down to the line of `kept_serial`.
    std::vector<CapturedCommand> commands(const std::string& kept_serial) const;

private:
    CommandRunner& inner_;
    std::string adb_;
    std::vector<CapturedCommand> commands_;
};

}  // namespace installer
