// headunit-applet: the simulated unit's shell commands in one binary, chosen
// by the name it is called by (DIR/bin/pm, DIR/bin/settings, ...) or, for
// tools and tests, by its first word ("headunit-applet pm list packages").
// The unit's folder comes from HU_STATE.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "sim/applets/applets.h"
#include "sim/applets/boot_reset.h"
#include "sim/applets/capture_replay.h"
#include "sim/applets/command_subjects.h"
#include "sim/server/boot_mark.h"

namespace {

using namespace headunit_applets;

using Applet = int (*)(Unit&, const Args&, AppletIo&);

const std::map<std::string, Applet> APPLETS = {
    {"pm", run_pm},           {"am", run_am},         {"appops", run_appops}, {"cmd", run_cmd},
    {"settings", run_settings}, {"dumpsys", run_dumpsys}, {"svc", run_svc},     {"setprop", run_setprop},
    {"getprop", run_getprop}, {"monkey", run_monkey},   {"rm", run_rm},
};

double unix_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The package manager's command ("install", "uninstall", ...) of a pm or cmd package call.
std::string pm_command(const std::string& name, const Args& words) {
    if (name == "pm" && !words.empty()) return words[0];
    if (name == "cmd" && words.size() > 1 && words[0] == "package") return words[1];
    return {};
}

// Whether the unit's traits make this call one that never answers.
bool hangs(const Traits& traits, const std::string& name, const Args& words) {
    const std::string command = pm_command(name, words);
    if ((traits.pm_never_answers && command == "install") ||
        (traits.pm_uninstall_never_answers && command == "uninstall")) {
        return true;
    }
    std::string line = name;
    for (const auto& word : words) line += " " + word;
    for (const auto& head : traits.never_answer) {
        if (line == head || line.starts_with(head + " ")) return true;
    }
    return false;
}

// A package manager that never answers: wait until the caller gives up (its
// shell dies or our output is closed); an hour at most, so nothing lingers.
void never_answer() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int second = 0; second < 3600 && ::getppid() != 1; ++second) {
        pollfd output{STDOUT_FILENO, 0, 0};
        if (::poll(&output, 1, 1000) > 0) return;  // POLLERR or POLLHUP: nobody reads any more
    }
}

// Whether something the command reads or writes changed on the unit since
// its state was made: its captured answer may no longer hold.
bool subjects_changed(const CommandSubjects& subjects, const std::vector<std::string>& changed) {
    for (const auto* list : {&subjects.reads, &subjects.writes}) {
        for (const auto& subject : *list) {
            for (const auto& written : changed) {
                if (changes_subject(written, subject)) return true;
            }
        }
    }
    return false;
}

// The unit restarted since its state was last saved: what the build resets on
// every boot is back at its first-boot value, and nothing runs any more.
bool catch_up_with_restarts(Unit& unit, const nlohmann::json& profile) {
    const auto mark = headunit_sim::read_boot_mark(unit.files.dir);
    if (!mark || mark->boot <= static_cast<std::uint64_t>(unit.state.boots)) return false;
    restart_state(unit.state, initial_state(profile, unit.now), unit.traits.resets_on_boot);
    unit.state.boots = static_cast<int>(mark->boot);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string name = argv[0];
    name = name.substr(name.rfind('/') + 1);
    Args words(argv + 1, argv + argc);
    if (name == "headunit-applet" && !words.empty()) {
        name = words.front();
        words.erase(words.begin());
    }
    const auto applet = APPLETS.find(name);
    const char* dir = std::getenv("HU_STATE");
    if (applet == APPLETS.end() || dir == nullptr || *dir == '\0') {
        std::cerr << (applet == APPLETS.end() ? "headunit-applet: unknown command: " + name
                                              : std::string("headunit-applet: HU_STATE is not set"))
                  << '\n';
        return 127;
    }
    Args journal_words = words;
    journal_words.insert(journal_words.begin(), name);

    Unit unit;
    unit.files = unit_files(dir);
    unit.now = unix_now();
    int status = 1;
    JournalMark mark = JournalMark::none;
    try {
        const std::filesystem::path profile_file = std::filesystem::exists(unit.files.profile)
                                                       ? unit.files.profile
                                                       : std::filesystem::path(HEADUNIT_SIM_PROFILES_DIR) / "stock.json";
        const nlohmann::json profile = load_profile(profile_file, HEADUNIT_SIM_PROFILES_DIR);
        unit.traits = traits_of(profile);
        if (hangs(unit.traits, name, words)) {
            append_journal(unit.files.journal, journal_words, 128 + SIGKILL, unit.now, JournalMark::hung);
            never_answer();
            return 1;
        }
        // A real unit takes its time over every command.
        if (unit.traits.command_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(unit.traits.command_ms));
        AppletIo io;
        // The word the shell command handler runs: "cmd SERVICE WORD ..." or "APPLET WORD ...".
        const std::size_t command_at = name == "cmd" ? 1 : 0;
        if (words.size() > command_at) io.command = words[command_at];
        // A unit that replays a capture answers as the captured unit did.
        const auto replay_file = replay_file_of(profile);
        const nlohmann::json capture = replay_file ? load_capture(*replay_file) : nlohmann::json();
        const CommandSubjects subjects = command_subjects(journal_words);
        {
            StateLock lock(unit.files.lock);
            unit.state = load_state(unit.files, profile, unit.now);
            if (catch_up_with_restarts(unit, profile)) save_state(unit.files, unit.state);
            std::optional<CapturedAnswer> captured;
            if (replay_file) captured = captured_answer(capture, journal_words);
            if (captured && subjects_changed(subjects, read_changed_subjects(unit.files.replay_changed)))
                captured.reset();
            if (captured) {
                io.out = captured->out;
                io.err = captured->err;
                status = captured->exit;
                mark = JournalMark::replayed;
            } else {
                status = applet->second(unit, words, io);
                save_state(unit.files, unit.state);
                if (status == 0 && !subjects.writes.empty())
                    add_changed_subjects(unit.files.replay_changed, subjects.writes);
            }
        }
        write_all(STDOUT_FILENO, io.out);
        write_all(STDERR_FILENO, io.err);
    } catch (const std::exception& e) {
        write_all(STDERR_FILENO, "headunit-applet: " + std::string(e.what()) + "\n");
        status = 1;
        mark = JournalMark::none;
    }
    append_journal(unit.files.journal, journal_words, status, unix_now(), mark);
    return status;
}
