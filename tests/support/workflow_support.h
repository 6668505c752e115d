// A technician's kit on disk (the program with its tools, the suite APKs, the
// side-load folder) with real APKs, and the ways the tests drive it against
// the simulated unit: the real program fed a scripted console, the real
// program running in the background while its output is watched, or a
// workflow function called in this process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"

#include "tests/support/unit_run.h"
#include "tests/support/apk_builder.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/suite_apks.h"

namespace workflows_test {

using unit_run::UnitRun;

using pellaro_test::ApkSpec;
using pellaro_test::build_apk;

using pellaro_test::corvane_link_spec;
using pellaro_test::corvane_main_spec;

// A kit folder: ROOT/deploy holds the program and host_tools, the suite APKs go
// to ROOT/Pellaro/{app,link}, the side-load folder is ROOT/deploy/other_apks.
struct Kit {
    std::filesystem::path root;
    std::filesystem::path deploy;
    std::filesystem::path other_apks;
    std::filesystem::path main_apk;  // ROOT/Pellaro/app/app-release.apk
    std::filesystem::path link_apk;  // ROOT/Pellaro/link/link-release.apk
};

// Lays out the kit under the unit's work folder; `with_suite` packs both suite APKs.
Kit make_kit(const pellaro_test::SimUnit& unit, bool with_suite = true);

// Runs the kit's program (menu and all) with the console input, its tool cache
// inside the kit; what it printed, its exit code, and the unit afterwards.
struct ProgramRun {
    UnitRun unit;
    int exit_code = -1;
    std::string err;  // its standard error ("Ошибка: ..." after a failed run without the menu)
};
ProgramRun run_program(const pellaro_test::SimUnit& unit, const Kit& kit, const std::string& input,
                       const std::vector<std::string>& options = {});

// The kit's program started in the background (--no-pause and the options,
// its tool cache inside the kit, no console input), its output read as it
// comes. Killed when it goes out of scope unless interrupt() ended it.
class WatchingProgram {
public:
    WatchingProgram(const Kit& kit, const std::vector<std::string>& options);
    ~WatchingProgram();
    WatchingProgram(const WatchingProgram&) = delete;
    WatchingProgram& operator=(const WatchingProgram&) = delete;

    // Waits until the output holds `needle` `times` times.
    bool wait_for(const std::string& needle, int times = 1, std::chrono::seconds limit = std::chrono::seconds(60));
    int count(const std::string& needle);
    // When the output read so far came to hold `needle` `times` times (the
    // time its last part was read); none while it does not.
    std::optional<std::chrono::steady_clock::time_point> seen_at(const std::string& needle, int times = 1);

    // Ctrl+C, then its exit status (-1 when it has not ended within 60 s).
    int interrupt();
    // The same with another signal (SIGTERM, SIGHUP, SIGKILL).
    int end_with(int signal);
    // Its exit status once it ends by itself (-1 when it has not within `limit`).
    int wait_for_exit(std::chrono::seconds limit);
    // The longest time the output stayed silent: from the start to the first
    // read, or between two reads (measured as the reads come, so only as
    // fine as this process is scheduled).
    std::chrono::milliseconds longest_silence();

    std::string output();
    // The program's process id; -1 once interrupt() saw it end.
    pid_t pid() const { return pid_; }
    // Whether the program has not ended yet (it is not reaped here).
    bool running() const;

private:
    // With the lock held: how often the output holds `needle`, and where its
    // `times`-th occurrence ends (npos when it does not occur that often).
    int occurrences(const std::string& needle) const;
    std::size_t end_of(const std::string& needle, int times) const;

    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    // Where each read ended in text_, and when it was read.
    std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> reads_;
};

// Whether a console line is a long step's progress line ("⏳ [3/7] Выдача
// прав и настройка — записи 12, 5 с"): how many a run shows depends on its
// timing, so a comparison of two runs' consoles leaves them out.
bool is_progress_line(std::string_view line);

// Points the installer's configuration in this process and the test session
// (unit_run::unit_session) at the kit and the unit.
installer::UnitSession& use_kit_in_process(const pellaro_test::SimUnit& unit, const Kit& kit);

// Runs a workflow in this process against the kit and the unit.
struct WorkflowRun {
    bool result = false;
    UnitRun unit;
};
WorkflowRun run_workflow(const pellaro_test::SimUnit& unit, const Kit& kit,
                         bool (*workflow)(installer::UnitSession& session, installer::ActionRecord& record));

// The stock unit with extra packages (name -> profile entry) and traits.
nlohmann::json stock_with(const nlohmann::json& packages,
                          const nlohmann::json& traits = nlohmann::json::object());
// A profile entry of an installed user package with the given launcher activities.
nlohmann::json installed_app(long long version_code, const std::vector<std::string>& activities = {});

// Each head found (as a prefix) after the one before it; the index of the
// last, or -1 after a test failure naming the missing head.
int in_order(const std::vector<std::string>& texts, const std::vector<std::string>& heads);

// The main app's launcher activity, as the program starts it.
inline const std::string MAIN_ACTIVITY = installer::CORVANE_MAIN_PKG + "/com.corvane.hu.ui.MainActivity";

// The unit's state with the times of its clock (installs, app-op uses) set to
// 0: they differ between any two runs.
nlohmann::json without_unit_times(nlohmann::json state);

// Lines joined by newlines, for failure messages.
std::string joined(const std::vector<std::string>& lines);

// A file's whole content; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the text as the file's whole content, making its folders.
void write_file(const std::filesystem::path& path, const std::string& text);

// How an APK reaches a kit damaged: a download cut short (its first half
// kept), or something else saved under its name (an error page).
enum class ApkDamage { cut_short, not_an_archive };
void damage_apk(const std::filesystem::path& apk, ApkDamage damage);

// The words of every journal call joined by blanks ("am start -n P/C"), for
// order checks with unit_run::find_prefix.
std::vector<std::string> call_texts(const std::vector<pellaro_test::JournalRecord>& calls);

// The rows of a station's day record (the header first), each field without
// its quotes; the byte order mark stays on the first field.
std::vector<std::vector<std::string>> csv_rows(const std::filesystem::path& file);

}  // namespace workflows_test
