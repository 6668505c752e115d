/*
 * Records adb commands as they run, turns them into a JSON capture and reads such a capture back.
 * RecordingRunner passes a command to the runner it wraps and keeps its words, input and outcome;
 * the words lose the serial and the shell quoting, so that find_answer can match them against
 * plain word lists. Output is stored as it came, and line endings are normalised only when
 * as_result hands it to a parser. capture_object and parse_capture must agree on the names of the
 * keys.
 */
#include "installer/inspect/capture.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "installer/device/unit_choice.h"
#include "installer/inspect/probe_commands.h"
#include "installer/text.h"

namespace installer {

// Returns the earliest match when the same words were run more than once, or null. Commands fed
// through stdin are skipped, as their words do not tell what was asked. The pointer leads into the
// capture and is good only while its command list is unchanged.
const CapturedCommand* find_answer(const UnitCapture& capture, const std::vector<std::string>& words) {
    for (const auto& command : capture.commands) {
        if (!command.input && command.words == words) return &command;
    }
    return nullptr;
}

// The time-out flag does not survive this conversion, so a caller to whom it matters must test the
// command itself. The result holds new strings; keep it in a variable while views of its text are
// in use.
CommandResult as_result(const CapturedCommand& command) {
    return {command.exit_status, text::normalise_line_endings(command.out), text::normalise_line_endings(command.err)};
}

std::string captured_property(const UnitCapture& capture, const std::string& name) {
    const auto* answer = find_answer(capture, property_read(name));
    // Not asked, failed and set to nothing all give an empty string, so a caller cannot tell them
    // apart.
    if (answer == nullptr || answer->exit_status != 0) return {};
    return std::string(text::trim(as_result(*answer).stdout_text));
}

// The ordered type writes the keys in the order of insertion, which keeps the version at the top
// and the layout the same from run to run.
nlohmann::ordered_json capture_object(const UnitCapture& capture) {
    nlohmann::ordered_json json;
    json["capture_version"] = CAPTURE_VERSION;
    json["program_version"] = capture.program_version;
    json["taken_at"] = capture.taken_at;
    json["unit"] = {{"serial", capture.serial},
                    {"model", capture.model},
                    {"release", capture.release},
                    {"sdk", capture.sdk}};
    auto commands = nlohmann::ordered_json::array();
    for (const auto& command : capture.commands) {
        nlohmann::ordered_json entry;
        entry["words"] = command.words;
        // Written only when there was input, even an empty one. The missing key is how
        // parse_capture knows a plain command from one that was fed a script.
        if (command.input) entry["stdin"] = *command.input;
        entry["exit"] = command.exit_status;
        entry["timed_out"] = command.timed_out;
        entry["duration_seconds"] = command.duration_seconds;
        entry["stdout"] = command.out;
        entry["stderr"] = command.err;
        commands.push_back(std::move(entry));
    }
    json["commands"] = std::move(commands);
    return json;
}

// Nesting is indented by one blank and characters beyond ASCII are written as they are. Bytes that
// are not valid UTF-8 become replacement characters, so such output does not come back byte for
// byte.
std::string capture_json(const UnitCapture& capture) {
    // Text the unit returned may hold broken UTF-8; it is replaced, not fatal.
    return capture_object(capture).dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

template <typename T>
T member(const nlohmann::json& object, const char* name, const std::string& where) {
    // Looking up a key in a value that is not an object finds nothing, so a "unit" that is plain
    // text is reported as lacking its first member.
    const auto found = object.find(name);
    if (found == object.end()) throw std::runtime_error(where + ": \"" + name + "\" is missing");
    try {
        return found->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(where + ": \"" + name + "\" has the wrong type");
    }
}

}  // namespace

UnitCapture parse_capture(std::string_view text) {
    // With exceptions switched off, broken JSON gives a discarded value, so it is refused with the
    // same kind of error as a wrong layout.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw std::runtime_error("not a JSON object");
    const int version = member<int>(json, "capture_version", "capture");
    // Checked before the other members, so a capture of another version is refused for its version
    // and not for some key it lacks.
    if (version != CAPTURE_VERSION) {
        throw std::runtime_error("capture_version " + std::to_string(version) + " is not " +
                                 std::to_string(CAPTURE_VERSION));
    }
    UnitCapture capture;
    capture.program_version = member<std::string>(json, "program_version", "capture");
    capture.taken_at = member<std::string>(json, "taken_at", "capture");
    const auto unit = member<nlohmann::json>(json, "unit", "capture");
    capture.serial = member<std::string>(unit, "serial", "unit");
    capture.model = member<std::string>(unit, "model", "unit");
    capture.release = member<std::string>(unit, "release", "unit");
    capture.sdk = member<int>(unit, "sdk", "unit");
    const auto commands = member<nlohmann::json>(json, "commands", "capture");
    // Fetching a member as JSON accepts any type, so the list has to be tested for here.
    if (!commands.is_array()) throw std::runtime_error("capture: \"commands\" is not a list");
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The number in an error message counts from 0, as the index in the list does.
        const std::string where = "command " + std::to_string(i);
        const auto& entry = commands[i];
        if (!entry.is_object()) throw std::runtime_error(where + " is not an object");
        CapturedCommand command;
        command.words = member<std::vector<std::string>>(entry, "words", where);
        if (command.words.empty()) throw std::runtime_error(where + " has no words");
        if (entry.contains("stdin")) command.input = member<std::string>(entry, "stdin", where);
        command.exit_status = member<int>(entry, "exit", where);
        command.timed_out = member<bool>(entry, "timed_out", where);
        command.duration_seconds = member<double>(entry, "duration_seconds", where);
        command.out = member<std::string>(entry, "stdout", where);
        command.err = member<std::string>(entry, "stderr", where);
        capture.commands.push_back(std::move(command));
    }
    return capture;
}

bool write_capture(const std::filesystem::path& file, const UnitCapture& capture) {
    std::filesystem::path partial = file;
    // "unit.json" is first written as "unit.json.partial" in the same directory. The rename then
    // stays within one file system, and a half-written capture does not appear under the final
    // name.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << capture_json(capture);
        // Closed before the test because buffered data may fail to reach the disk only now, and
        // before the rename because Windows may refuse to rename an open file.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) std::filesystem::remove(partial, error);
    return !error;
}

namespace {

// The word as the unit's shell reads it back from quote_for_unit_shell's form
// ('word', with each ' written as '\''); any other text stays as it is.
std::string unquoted(const std::string& quoted) {
    // Traced on 'it'\''s': the first quote opens, "it" is copied, the next closes, the backslash
    // outside quotes yields a bare quote, then a quote opens again, "s" is copied and the last one
    // closes, which gives it's.
    std::string word;
    bool inside = false;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '\'') {
            inside = !inside;
        } else if (!inside && c == '\\' && i + 1 < quoted.size()) {
            // Takes the next character as it is, without toggling the state. Inside quotes a
            // backslash is an ordinary character and falls to the branch below.
            word.push_back(quoted[++i]);
        } else if (inside) {
            word.push_back(c);
        } else {
            // A bare character outside quotes shows that the word was not in the quoted form, so
            // plain words such as "getprop" come back unchanged.
            return quoted;
        }
    }
    // A quote left open means the text was not in that form either, so the original is returned.
    return inside ? quoted : word;
}

}  // namespace

RecordingRunner::RecordingRunner(CommandRunner& inner, std::string adb_program)
    : inner_(inner), adb_(std::move(adb_program)) {}

platform::ProcessOutcome RecordingRunner::run(const platform::ProcessSpec& spec) {
    const auto started = std::chrono::steady_clock::now();
    platform::ProcessOutcome outcome = inner_.run(spec);
    // Commands of other programs are run but not recorded. The caller gets the inner runner's
    // outcome unaltered in either case.
    if (spec.program != adb_) return outcome;
    CapturedCommand command;
    command.words = spec.args;
    // "-s SERIAL shell getprop" is kept as "shell getprop", so a lookup does not depend on which
    // unit was chosen. Only a leading "-s" is removed.
    if (command.words.size() >= 2 && command.words[0] == "-s") command.words.erase(command.words.begin(), command.words.begin() + 2);
    // The unit's words as the unit runs them, not as they were quoted for its shell.
    if (!command.words.empty() && command.words[0] == "shell") {
        // Starts after "shell", which is adb's word and not one the unit's shell reads.
        for (std::size_t i = 1; i < command.words.size(); ++i) command.words[i] = unquoted(command.words[i]);
    }
    command.input = spec.input;
    command.exit_status = outcome.exit_status;
    command.timed_out = outcome.timed_out;
    command.duration_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    command.out = outcome.out;
    command.err = outcome.err;
    commands_.push_back(std::move(command));
    return outcome;
}

std::vector<CapturedCommand> RecordingRunner::commands(const std::string& kept_serial) const {
    // Works on a copy, so the recording stays whole and can be asked for again with another
    // serial.
    std::vector<CapturedCommand> kept = commands_;
    for (auto& command : kept) {
        if (command.words.empty() || command.words[0] != "devices") continue;
        // adb's header and start-up lines stay; of the devices, only the unit probed.
        std::string out;
        for (const auto line : text::split_lines(command.out)) {
            // Each line is parsed by itself: one that yields no device is kept, one that names
            // another serial is dropped.
            const auto devices = parse_attached_devices(line);
            if (!devices.empty() && devices.front().serial != kept_serial) continue;
            // The output is rebuilt line by line, so the last line gets a line end even if it had
            // none.
            out.append(line).append("\n");
        }
        command.out = std::move(out);
    }
    return kept;
}

}  // namespace installer
