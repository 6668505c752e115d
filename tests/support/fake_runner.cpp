#include "tests/support/fake_runner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/process.h"

namespace pellaro_test {

namespace {

// 'word' -> word, with '\'' inside back to '.
std::string unquoted(const std::string& word) {
    if (word.size() < 2 || word.front() != '\'' || word.back() != '\'') return word;
    std::string plain;
    const std::string inner = word.substr(1, word.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner.compare(i, 4, "'\\''") == 0) {
            plain.push_back('\'');
            i += 3;
        } else {
            plain.push_back(inner[i]);
        }
    }
    return plain;
}

// The words of a scripted shell's one command line.
std::string script_command(const std::string& input) {
    const std::string line = input.substr(0, input.find('\n'));
    std::string plain;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            plain.push_back(' ');
            ++i;
            continue;
        }
        std::size_t end = i;
        // A quoted word runs to the quote that is not part of '\''.
        if (line[i] == '\'') {
            end = i + 1;
            while (end < line.size()) {
                if (line.compare(end, 4, "'\\''") == 0) {
                    end += 4;
                } else if (line[end] == '\'') {
                    ++end;
                    break;
                } else {
                    ++end;
                }
            }
        } else {
            while (end < line.size() && line[end] != ' ') ++end;
        }
        plain += unquoted(line.substr(i, end - i));
        i = end;
    }
    return plain;
}

}  // namespace

void FakeRunner::answer(std::string head, Answer answer) { rules_.emplace_back(std::move(head), std::move(answer)); }

platform::ProcessOutcome FakeRunner::run(const platform::ProcessSpec& spec) {
    std::string text = std::filesystem::path(spec.program).filename().string();
    for (const auto& arg : spec.args) text += " " + unquoted(arg);
    if (spec.input) text += " <<< " + script_command(*spec.input);
    commands.push_back(text);
    if (on_command) on_command(text);
    platform::ProcessOutcome outcome;
    outcome.exit_status = 0;
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        if (text.rfind(rule->first, 0) != 0) continue;
        outcome.exit_status = rule->second.timed_out ? -1 : rule->second.exit_status;
        outcome.out = rule->second.out;
        outcome.err = rule->second.err;
        outcome.timed_out = rule->second.timed_out;
        break;
    }
    return outcome;
}

namespace {

// The user's local data folder of the tests on the fake runner, one per test
// process: actions claim their unit there, and tests of one serial running at
// once must not meet. Removed when the process ends.
class PrivateLocalData {
public:
    // Also where the system sets one (Windows always does): it is the user's,
    // which every test process would share.
    PrivateLocalData() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("pellaro-fake-local-" + std::to_string(platform::current_process_id()));
        setting_ = "LOCALAPPDATA=" + folder_.string();
        ::putenv(setting_.data());
    }
    ~PrivateLocalData() {
        if (folder_.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    PrivateLocalData(const PrivateLocalData&) = delete;
    PrivateLocalData& operator=(const PrivateLocalData&) = delete;

private:
    std::filesystem::path folder_;
    std::string setting_;  // putenv keeps the text itself
};

}  // namespace

installer::UnitSession fake_session(FakeRunner& runner) {
    static const PrivateLocalData local_data;
    // An existing file named adb: the session looks for it, the runner never starts it.
    const auto tools = std::filesystem::temp_directory_path() / "pellaro-fake-runner";
    std::filesystem::create_directories(tools);
    std::ofstream(tools / "adb", std::ios::app).flush();
    installer::UnitSession session;
    session.adb = tools / "adb";
    session.aapt = tools / "aapt";
    session.runner = &runner;
    // The rules answer single commands: one adb run per command.
    session.pipelining = false;
    session.timing.wifi_pause = std::chrono::milliseconds(0);
    session.timing.after_launcher_stop = std::chrono::milliseconds(0);
    session.timing.before_start = std::chrono::milliseconds(0);
    return session;
}

}  // namespace pellaro_test
