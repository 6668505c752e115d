// Answers taken from a capture: the record a field probe writes of what a real
// unit answered,
//   {"capture_version": 1, "unit": {...}, "commands": [{"words": ["shell", "pm", "path", "P"],
//     "exit": 0, "timed_out": false, "stdout": "...", "stderr": "..."}, ...]}.
// A profile names one with "replay"; the unit then answers a command the
// capture holds as the captured unit did, as long as nothing that command
// reads has changed on this unit since its state was made.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace headunit_applets {

struct CapturedAnswer {
    int exit = 0;
    std::string out;
    std::string err;
};

// The capture file the profile names with "replay" (already made absolute
// when the profile was loaded), or none. Throws std::runtime_error when
// "replay" is not a path.
std::optional<std::filesystem::path> replay_file_of(const nlohmann::json& profile);

// Reads a capture file. Throws std::runtime_error when it is not one.
nlohmann::json load_capture(const std::filesystem::path& file);

// What the captured unit answered to `words` (the command's name first):
// taken from the first entry run as "adb shell WORDS" with exactly these
// words. None when there is no such entry, when that entry was fed standard
// input (a shell session's script) or when it holds no answer (the probe gave
// up on it, or it has no exit status).
std::optional<CapturedAnswer> captured_answer(const nlohmann::json& capture, const std::vector<std::string>& words);

// The subjects (command_subjects.h) changed on the unit since its state was
// made, kept in DIR/replay-changed.json; none when the file is missing.
std::vector<std::string> read_changed_subjects(const std::filesystem::path& file);

// Adds subjects to that file (through a temporary file and a rename). The
// caller holds the unit's state lock.
void add_changed_subjects(const std::filesystem::path& file, const std::vector<std::string>& subjects);

}  // namespace headunit_applets
