// An in-process stand-in for the command runner: it records every command the
// code under test starts and answers from a script, so the workflows'
// decisions (which commands, in which order, for which answers) are tested in
// milliseconds without adb or a unit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "installer/device/unit_session.h"
#include "platform/process.h"

namespace pellaro_test {

class FakeRunner final : public installer::CommandRunner {
public:
    struct Answer {
        int exit_status = 0;
        std::string out;
        std::string err;
        bool timed_out = false;
    };

    // Every later command whose text (see `commands`) begins with `head`
    // gets the answer; a later rule wins over an earlier one. Unmatched
    // commands end with status 0 and no output.
    void answer(std::string head, Answer answer);

    // The commands in order, as "adb -s S shell pm list packages -3": the
    // program's file name, then the words with the unit-shell quoting taken
    // off; a scripted shell as "adb -s S shell <<< pm install ...".
    std::vector<std::string> commands;

    // Called with each command's text before it is answered (a test may add
    // rules here: the unit changes after a command).
    std::function<void(const std::string& command)> on_command;

    platform::ProcessOutcome run(const platform::ProcessSpec& spec) override;

private:
    std::vector<std::pair<std::string, Answer>> rules_;
};

// A session whose every run goes to the fake, one run per command (no
// pipelining), with no fixed pauses; its adb is
// an empty file in the temporary folder (looked for, never started).
installer::UnitSession fake_session(FakeRunner& runner);

}  // namespace pellaro_test
