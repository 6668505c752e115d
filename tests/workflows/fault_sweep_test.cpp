// The whole program through faults, against the simulated unit: the unit
// dropping off the bus at points through a deployment, adb's server killed
// mid-pass, Ctrl+C at the menu, during a push, during "pm install" and during a
// fixed pause, and a kill during the tool-cache fill followed by a normal run.
// Each run must end within its limit with its documented exit code, leave no
// APK copy in the unit's /data/local/tmp and no ".tmp" file in the tool cache,
// and show no sanitizer report (the sanitizer build runs these same tests).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "installer/text.h"
#include "platform/sha256.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace workflows_test;
using pellaro_test::read_journal;
using pellaro_test::SimUnit;

const std::string MENU_PROMPT = "Ваш выбор: ";
const std::string INTERRUPTED = "\nОперация прервана.\n";
const std::string DEVICE_TEMP = "/data/local/tmp";
constexpr auto RUN_LIMIT = 180s;

// Waits until the condition holds, looking again every few milliseconds; false
// when the limit passed first.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.flush()) << file;
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The kit's program started with "--no-pause", its standard input a pipe the
// test writes (and holds open until it closes it), its output in files. The
// run is killed and reaped by its id if the test leaves it running.
class RunningProgram {
public:
    RunningProgram(const Kit& kit, const fs::path& log_dir) : out_(log_dir / "out.txt"), err_(log_dir / "err.txt") {
        // The tool cache stays inside the kit (it is keyed by LOCALAPPDATA).
        ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string program = (kit.deploy / "install").string();
        std::string no_pause = "--no-pause";
        char* argv[] = {program.data(), no_pause.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        input_ = input[1];
        if (spawned != 0) {
            ::close(input_);
            throw std::runtime_error("cannot start " + program);
        }
    }
    ~RunningProgram() {
        close_input();
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void type(const std::string& text) {
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    void signal(int number) const { ::kill(pid_, number); }

    std::string out() const { return file_text(out_); }
    std::string err() const { return file_text(err_); }
    bool printed(const std::string& text) const { return out().find(text) != std::string::npos; }

    // The exit code (128 + the signal for a run ended by one), or none when the
    // run did not end within the limit.
    std::optional<int> finish(std::chrono::milliseconds limit = RUN_LIMIT) {
        wait_until([this] { return ended(); }, limit);
        return status_;
    }

private:
    bool ended() {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
};

bool has_call(const SimUnit& unit, const std::string& head) {
    for (const auto& text : call_texts(read_journal(unit))) {
        if (text.starts_with(head)) return true;
    }
    return false;
}

// Regular files left below a folder (none when it does not exist).
std::vector<std::string> files_below(const fs::path& folder, const std::string& suffix = "") {
    std::vector<std::string> found;
    std::error_code error;
    if (!fs::exists(folder, error)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.ends_with(suffix)) found.push_back(entry.path().string());
    }
    return found;
}

// The checks every faulted run ends with.
void expect_clean_end(RunningProgram& run, const SimUnit& unit, const Kit& kit, int exit_code) {
    const auto status = run.finish();
    ASSERT_TRUE(status.has_value()) << "the program did not end; it printed:\n" << run.out();
    EXPECT_EQ(*status, exit_code) << run.out() << run.err();
    const std::string err = run.err();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"}) {
        EXPECT_EQ(err.find(report), std::string::npos) << err;
    }
    // The unit drops an abandoned push's partial file when adb's server closes
    // the stream, a moment after the program has gone.
    const fs::path device_temp = pellaro_test::unit_file(unit, DEVICE_TEMP);
    wait_until([&] { return files_below(device_temp).empty(); }, 10s);
    EXPECT_EQ(files_below(device_temp), std::vector<std::string>{}) << "left on the unit; the program printed:\n"
                                                                    << run.out();
    EXPECT_EQ(files_below(kit.root / "cache", ".tmp"), std::vector<std::string>{}) << "left in the tool cache";
}

class FaultTest : public testing::Test {
protected:
    void start(const nlohmann::json& traits = nlohmann::json::object()) {
        unit_ = unit_run::start_unit(stock_with({}, traits));
        kit_ = make_kit(*unit_);
    }
    std::unique_ptr<RunningProgram> run_program() {
        return std::make_unique<RunningProgram>(kit_, unit_->work_dir);
    }

    std::unique_ptr<SimUnit> unit_;
    Kit kit_;
};

// A drop point: the unit drops off the bus after this many shell or push
// commands (a shell session counting as one), and the deployment's report then
// lists the steps done before the one the drop hits, that step as failed (cut
// short, or failed by the drop), and the run's result.
struct DropPoint {
    int commands;
    std::vector<std::string> done;
    std::optional<std::string> failed;
    std::string result = "unit lost";
};

std::string point_name(const testing::TestParamInfo<DropPoint>& info) { return std::to_string(info.param.commands); }

void PrintTo(const DropPoint& point, std::ostream* out) { *out << "a drop after " << point.commands << " commands"; }

// The deployment's steps in order, as the report names them.
const std::vector<std::string> DEPLOY_STEPS = {"unit", "suite_install", "provisioning", "overlay_access",
                                               "wifi", "launcher", "start"};

// The steps of a deployment before the named one.
std::vector<std::string> steps_before(const std::string& step) {
    const auto at = std::find(DEPLOY_STEPS.begin(), DEPLOY_STEPS.end(), step);
    return {DEPLOY_STEPS.begin(), at};
}

class DropPointTest : public FaultTest, public testing::WithParamInterface<DropPoint> {
protected:
    // Runs "1" (the deployment) and "q" on a unit that drops at the point, with
    // one adb run per command or with shell sessions; the run must end cleanly
    // with its report saying where the unit was lost.
    void deploy_until_the_drop(bool one_run_per_command) {
        const DropPoint& point = GetParam();
        start({{"drop_after_commands", point.commands}});
        if (one_run_per_command) ::setenv("PELLARO_PIPELINING", "0", 1);
        auto run = run_program();
        ::unsetenv("PELLARO_PIPELINING");
        run->type("1\nq\n");
        run->close_input();
        expect_clean_end(*run, *unit_, kit_, 0);

        const fs::path report_file = pellaro_test::newest_report(kit_.deploy / "logs", "deploy");
        ASSERT_FALSE(report_file.empty()) << "no report of the deployment; it printed:\n" << run->out();
        const auto report = nlohmann::json::parse(file_text(report_file), nullptr, false);
        ASSERT_TRUE(report.is_object()) << report_file;
        std::vector<std::pair<std::string, bool>> expected;
        for (const auto& step : point.done) expected.emplace_back(step, true);
        if (point.failed) expected.emplace_back(*point.failed, false);
        std::vector<std::pair<std::string, bool>> reported;
        for (const auto& step : report["steps"]) reported.emplace_back(step.value("step", ""), step.value("ok", false));
        EXPECT_EQ(report["result"], point.result) << report["steps"].dump(2);
        EXPECT_EQ(reported, expected) << report["steps"].dump(2);
        // The step the drop cut says so, and the advice names the menu's entry that was run.
        if (point.failed && !report["steps"].empty()) {
            EXPECT_EQ(report["steps"].back().value("error", ""),
                      "шаг прерван: ГУ отключилось — повторите пункт 1 меню")
                << report["steps"].dump(2);
        }
        EXPECT_NE(run->out().find("подключите его и повторите пункт 1 меню."), std::string::npos) << run->out();
    }
};

// One adb run per command (about 400 in all) into a stock unit. The points
// fall in the legacy clean-up (8), on the main app's push (20), on the link
// app's push (23), in the provisioning pass (63, 203), in the overlay check
// (373), in the Wi-Fi step (379), in the launcher's restart (385) and on the
// start, the last command (403). A drop between a push and the removal of its
// copy leaves the copy on a unit that can no longer be reached; no point is
// chosen there.
//
// A push that finds the unit gone says so on its standard output ("failed to
// get feature set: device offline"), and that is enough for the check for a
// lost unit: the install is cut short there, on the main app's push as on
// the link app's.
class DropOffTest : public DropPointTest {};

TEST_P(DropOffTest, DeploymentEndsAndTheMenuQuits) { deploy_until_the_drop(true); }

INSTANTIATE_TEST_SUITE_P(
    Points, DropOffTest,
    testing::Values(DropPoint{8, steps_before("suite_install"), "suite_install"},
                    DropPoint{20, steps_before("suite_install"), "suite_install"},
                    DropPoint{23, steps_before("suite_install"), "suite_install"},
                    DropPoint{63, steps_before("provisioning"), "provisioning"},
                    DropPoint{203, steps_before("provisioning"), "provisioning"},
                    DropPoint{373, steps_before("overlay_access"), "overlay_access"},
                    DropPoint{379, steps_before("wifi"), "wifi"},
                    DropPoint{385, steps_before("launcher"), "launcher"},
                    DropPoint{403, steps_before("start"), "start"}),
    point_name);

// The same with independent commands sent as shell sessions (38 runs in all):
// on the link app's push (5), inside the provisioning pass's long sessions
// (12, 17) and its Wi-Fi lockdown (26), in the Wi-Fi step (31), in the reads
// of what the run changed before the start (36), and on the start (37).
class PipelinedDropOffTest : public DropPointTest {};

TEST_P(PipelinedDropOffTest, DeploymentEndsAndTheMenuQuits) { deploy_until_the_drop(false); }

INSTANTIATE_TEST_SUITE_P(Points, PipelinedDropOffTest,
                         testing::Values(DropPoint{5, steps_before("suite_install"), "suite_install"},
                                         DropPoint{12, steps_before("provisioning"), "provisioning"},
                                         DropPoint{17, steps_before("provisioning"), "provisioning"},
                                         DropPoint{26, steps_before("provisioning"), "provisioning"},
                                         DropPoint{31, steps_before("wifi"), "wifi"},
                                         DropPoint{37, steps_before("start"), "start"},
                                         DropPoint{38, steps_before("start"), "start"}),
                         point_name);

TEST_F(FaultTest, AdbServerKilledMidPass) {
    start();
    auto run = run_program();
    run->type("1\nq\n");
    run->close_input();
    // Well into the provisioning pass: the first grants were given.
    ASSERT_TRUE(wait_until([&] { return has_call(*unit_, "pm grant"); })) << run->out();
    const auto server = pellaro_test::adb_server_pid(*unit_);
    ASSERT_TRUE(server.has_value());
    ::kill(*server, SIGKILL);
    expect_clean_end(*run, *unit_, kit_, 0);
}

TEST_F(FaultTest, InterruptAtTheMenu) {
    start();
    auto run = run_program();
    ASSERT_TRUE(wait_until([&] { return run->printed(MENU_PROMPT); })) << run->out() << run->err();
    run->signal(SIGINT);
    expect_clean_end(*run, *unit_, kit_, 130);
    EXPECT_TRUE(run->out().ends_with(MENU_PROMPT + INTERRUPTED)) << run->out();
}

TEST_F(FaultTest, InterruptDuringAPush) {
    start();
    // A main APK of 24 MB makes its push last long enough to be caught.
    ApkSpec bulky = corvane_main_spec();
    bulky.bulk_asset_bytes = 24 << 20;
    build_apk(bulky, kit_.main_apk);
    auto run = run_program();
    run->type("1\n");
    const fs::path device_temp = pellaro_test::unit_file(*unit_, DEVICE_TEMP);
    ASSERT_TRUE(wait_until([&] { return !files_below(device_temp).empty(); })) << run->out();
    run->signal(SIGINT);
    expect_clean_end(*run, *unit_, kit_, 130);
    EXPECT_TRUE(run->out().ends_with(INTERRUPTED)) << run->out();
}

TEST_F(FaultTest, InterruptDuringPmInstall) {
    start({{"pm_never_answers", true}});
    auto run = run_program();
    run->type("1\n");
    ASSERT_TRUE(wait_until([&] { return has_call(*unit_, "pm install"); })) << run->out();
    run->signal(SIGINT);
    expect_clean_end(*run, *unit_, kit_, 130);
    EXPECT_TRUE(run->out().ends_with(INTERRUPTED)) << run->out();
}

TEST_F(FaultTest, InterruptDuringAFixedPause) {
    start();
    // Pauses long enough to be caught in, however busy the machine.
    const char* const test_pause = std::getenv("PELLARO_FIXED_PAUSE_MS");
    const std::string kept_pause = test_pause ? test_pause : "";
    ::setenv("PELLARO_FIXED_PAUSE_MS", "2000", 1);
    auto run = run_program();
    if (kept_pause.empty()) {
        ::unsetenv("PELLARO_FIXED_PAUSE_MS");
    } else {
        ::setenv("PELLARO_FIXED_PAUSE_MS", kept_pause.c_str(), 1);
    }
    run->type("1\n");
    // The pause after the launcher was stopped.
    ASSERT_TRUE(wait_until([&] { return has_call(*unit_, "am kill com.geely.dockbar"); }, 250s)) << run->out();
    run->signal(SIGINT);
    expect_clean_end(*run, *unit_, kit_, 130);
    // The launcher heading is the last line of the workflow; the writes' tally and the action's log paths follow it.
    EXPECT_TRUE(run->out().ends_with(INTERRUPTED)) << run->out();
    // (The pause's own line comes once the launcher's stop has returned; the
    // interrupt may come just before it.)
    const std::string out = run->out();
    const std::size_t heading = out.find("\n🔄 Перезапуск лаунчера...\n");
    const std::size_t logs = out.find("\n🧾 Записи на ГУ: ");
    ASSERT_NE(heading, std::string::npos) << out;
    ASSERT_NE(logs, std::string::npos) << out;
    const std::string between = out.substr(heading, logs - heading);
    EXPECT_TRUE(between == "\n🔄 Перезапуск лаунчера...\n" ||
                between == "\n🔄 Перезапуск лаунчера...\n⏳ 2 с: ждём остановки лаунчера\n")
        << out;
    EXPECT_FALSE(has_call(*unit_, "am start -n"));
}

// Ctrl+C in the middle of the provisioning pass, then --deploy: the unit ends
// as a deployment that was never interrupted leaves a fresh unit.
TEST_F(FaultTest, InterruptedDeploymentThenDeployEndsAsAnUninterruptedOne) {
    start();
    auto run = run_program();
    run->type("1\n");
    ASSERT_TRUE(wait_until([&] { return has_call(*unit_, "pm grant"); })) << run->out();
    run->signal(SIGINT);
    expect_clean_end(*run, *unit_, kit_, 130);
    // The interrupted run's report still says what the unit holds.
    nlohmann::json interrupted;
    for (const auto& entry : fs::directory_iterator(kit_.deploy / "logs")) {
        if (entry.path().extension() == ".json") interrupted = nlohmann::json::parse(file_text(entry.path()), nullptr, false);
    }
    EXPECT_EQ(interrupted["result"], "interrupted") << interrupted.dump(2);
    EXPECT_EQ(interrupted["suite_after"][installer::CORVANE_MAIN_PKG]["version_code"], 100) << interrupted.dump(2);

    const ProgramRun again = workflows_test::run_program(*unit_, kit_, "", {"--deploy"});
    EXPECT_EQ(again.exit_code, 0) << joined(again.unit.lines);
    EXPECT_TRUE(unit_run::calls_starting(again.unit.calls, {"pm", "uninstall"}).empty());

    auto fresh = unit_run::start_unit(stock_with({}));
    const Kit fresh_kit = make_kit(*fresh);
    const ProgramRun uninterrupted = workflows_test::run_program(*fresh, fresh_kit, "", {"--deploy"});
    ASSERT_EQ(uninterrupted.exit_code, 0);
    EXPECT_EQ(without_unit_times(again.unit.state).dump(1), without_unit_times(uninterrupted.unit.state).dump(1));
}

TEST_F(FaultTest, KillDuringTheToolCacheFillThenANormalRun) {
    start();
    // A bulky first file in host_tools makes the fill last long enough to be caught.
    const fs::path host_tools = kit_.deploy / "host_tools";
    std::string bulk(48 << 20, '\0');
    std::mt19937 random(7);
    for (auto& byte : bulk) byte = static_cast<char>(random());
    write_file(host_tools / "bulk.bin", bulk);
    nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
    manifest["bulk.bin"] = platform::sha256_hex(bulk);
    const auto built = nlohmann::ordered_json::parse(file_text(host_tools / "manifest.json"));
    for (const auto& [name, digest] : built.items()) manifest[name] = digest;
    write_file(host_tools / "manifest.json", manifest.dump(2));

    {
        auto killed = run_program();
        ASSERT_TRUE(wait_until([&] { return !files_below(kit_.root / "cache", ".tmp").empty(); }))
            << killed->out() << killed->err();
        killed->signal(SIGKILL);
        EXPECT_EQ(killed->finish(), 128 + SIGKILL);
    }
    // The next run comes later: a copy nobody writes any more is old by then,
    // while a fresh one could still belong to another running program.
    for (const auto& left : files_below(kit_.root / "cache", ".tmp")) {
        fs::last_write_time(left, fs::file_time_type::clock::now() - 1h);
    }
    auto run = run_program();
    run->type("q\n");
    run->close_input();
    expect_clean_end(*run, *unit_, kit_, 0);
    EXPECT_TRUE(run->printed("Выход.")) << run->out();
}

}  // namespace
