#include "installer/device/start_answers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "installer/text.h"

namespace installer {

namespace {

// `am start` reports many refusals with exit status 0; its text tells.
const std::vector<std::string_view> START_FAILURE_MARKERS = {
    "Error", "Exception", "does not exist", "SecurityException", "Activity not started"};

// What the activity manager prints, with status 0, when the activity already
// runs: it counts these as launched, and so does the start here.
const std::vector<std::string_view> ALREADY_RUNNING_WARNINGS = {
    "Warning: Activity not started, its current task has been brought to the front",
    "Warning: Activity not started, intent has been delivered to currently running top-most "
    "instance.",
};

// The answer with the already-running warning lines taken out.
std::string without_running_warnings(const std::string& answer) {
    std::string kept;
    for (const auto line : text::split_lines(answer)) {
        const auto trimmed = text::trim(line);
        if (std::find(ALREADY_RUNNING_WARNINGS.begin(), ALREADY_RUNNING_WARNINGS.end(), trimmed) !=
            ALREADY_RUNNING_WARNINGS.end()) {
            continue;
        }
        kept.append(line);
        kept += '\n';
    }
    return kept;
}

}  // namespace

bool _am_start_ok(const std::optional<CommandResult>& result) {
    if (!result || result->exit_status != 0) return false;
    const std::string combined =
        without_running_warnings(text::join_outputs(result->stdout_text, result->stderr_text));
    for (std::string_view marker : START_FAILURE_MARKERS) {
        if (text::contains(combined, marker)) return false;
    }
    return true;
}

bool _monkey_start_ok(const std::optional<CommandResult>& result) {
    if (!result || result->exit_status != 0) return false;
    const std::string combined = text::join_outputs(result->stdout_text, result->stderr_text);
    return !text::contains(combined, "No activities found") && !text::contains(combined, "aborted");
}

std::string start_refusal(const std::optional<CommandResult>& result) {
    if (!result) return "adb не выполнил команду";
    const std::string combined =
        without_running_warnings(text::join_outputs(result->stdout_text, result->stderr_text));
    // The exception's own line ("java.lang.SecurityException: Permission
    // Denial: ...", "Error: Activity class {...} does not exist.") says why; the
    // shell's "Exception occurred while executing" line only that it failed.
    std::string first_marked;
    for (const auto line : text::split_lines(combined)) {
        const auto trimmed = text::trim(line);
        // "Error type 3" only numbers the error; the line after it names it.
        const bool names_error = trimmed.starts_with("Error") && !trimmed.starts_with("Error type ");
        if (trimmed.starts_with("java.") || names_error) return std::string(trimmed);
        for (std::string_view marker : START_FAILURE_MARKERS) {
            if (first_marked.empty() && text::contains(trimmed, marker)) first_marked = std::string(trimmed);
        }
    }
    return first_marked.empty() ? "код " + std::to_string(result->exit_status) : first_marked;
}


}  // namespace installer
