// The final wait at a terminal (a pseudo-terminal here) and interrupts from
// signals: POSIX hosts only.
#include <gtest/gtest.h>

#include "installer/text.h"
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/paths.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/zip_writer.h"

namespace launcher_test {
namespace {

const std::string FINAL_WAIT_PROMPT = "Нажмите Enter для выхода...";

using installer::text::contains;
using pellaro_test::build_zip;
using pellaro_test::ZipEntry;

// The program on the slave side of a pseudo-terminal; the test holds the master.
class TerminalRun {
public:
    TerminalRun(const fs::path& program, const std::vector<std::string>& args) {
        std::vector<std::string> words = {platform::path_to_utf8(program)};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalRun() {
        if (!status_ && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // Reads the terminal until the text shows up or the program ends.
    bool wait_for_text(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!contains(output_, text) && std::chrono::steady_clock::now() < deadline) {
            if (!read_some(200) && exited()) break;
        }
        return contains(output_, text);
    }
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }

    // Exit status once the program has ended (bounded wait), reading what it writes.
    std::optional<int> finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!exited() && std::chrono::steady_clock::now() < deadline) read_some(100);
        while (read_some(0)) {
        }
        return status_;
    }
    bool still_running() { return !exited(); }

private:
    bool read_some(int wait_ms) {
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;  // EIO once the program has closed the terminal
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    bool exited() {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_.has_value();
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string output_;
};

class TerminalTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        install_probe_host_tools();
    }
};

TEST_F(TerminalTest, FailureAtATerminalWaitsForEnter) {
    ScopedEnvironment failing("PROBE_VERSION_EXIT", "3");
    TerminalRun run(program(), {"--self-check"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_text(FINAL_WAIT_PROMPT)) << run.output();
    EXPECT_TRUE(contains(run.output(), "Ошибка: adb version завершился с кодом 3")) << run.output();
    EXPECT_TRUE(run.still_running());
    run.type("\r");
    EXPECT_EQ(run.finish(), 1);
}

TEST_F(TerminalTest, EndOfInputOrInterruptDuringTheFinalWaitEndsIt) {
    ScopedEnvironment failing("PROBE_VERSION_EXIT", "3");
    for (const bool interrupt : {false, true}) {
        TerminalRun run(program(), {"--self-check"});
        ASSERT_TRUE(run.wait_for_text(FINAL_WAIT_PROMPT)) << run.output();
        if (interrupt) {
            ::kill(run.pid(), SIGINT);
        } else {
            run.type("\x04");  // end of input at the terminal
        }
        EXPECT_EQ(run.finish(), 1) << (interrupt ? "interrupt" : "end of input");
    }
}

TEST_F(TerminalTest, NoFinalWaitWithNoPauseOrAfterSuccess) {
    struct Case {
        std::vector<std::string> args;
        bool failing;
        int status;
    };
    const Case cases[] = {
        {{"--self-check", "--no-pause"}, true, 1},
        {{"--no-pause", "--unknown"}, false, 2},
        {{"--self-check"}, false, 0},
        {{"--help"}, false, 0},
    };
    for (const auto& c : cases) {
        ScopedEnvironment failing("PROBE_VERSION_EXIT", c.failing ? std::optional<std::string>("3") : std::nullopt);
        TerminalRun run(program(), c.args);
        EXPECT_EQ(run.finish(), c.status) << c.args[0] << run.output();
        EXPECT_FALSE(contains(run.output(), FINAL_WAIT_PROMPT)) << run.output();
    }
}

TEST_F(TerminalTest, QuitAtTheMenuEndsWithoutTheFinalWait) {
    TerminalRun run(program(), {});
    ASSERT_TRUE(run.wait_for_text("Ваш выбор: ")) << run.output();
    run.type("q\r");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_FALSE(contains(run.output(), FINAL_WAIT_PROMPT)) << run.output();
}

TEST_F(TerminalTest, InterruptAtTheMenuPromptEndsWith130AfterTheFinalWait) {
    TerminalRun run(program(), {});
    ASSERT_TRUE(run.wait_for_text("Ваш выбор: ")) << run.output();
    ::kill(run.pid(), SIGINT);
    ASSERT_TRUE(run.wait_for_text(FINAL_WAIT_PROMPT)) << run.output();
    EXPECT_TRUE(contains(run.output(), "Операция прервана.")) << run.output();
    run.type("\r");
    EXPECT_EQ(run.finish(), 130);
}

TEST_F(TerminalTest, InterruptWhileAToolRunsEndsWith130) {
    // The stand-in adb interrupts the program that started it, then waits to be stopped.
    install_host_tools({{"adb", "#!/bin/sh\nkill -INT $PPID\nexec sleep 60\n"}, {"aapt", "#!/bin/sh\nexit 0\n"}});
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_program({"--self-check"});
    EXPECT_EQ(outcome.exit_status, 130) << outcome.err;
    EXPECT_EQ(outcome.out, "\nОперация прервана.\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Ctrl+C while the driver is being written: the run ends with 130 and leaves
// neither a driver folder nor the half-written one it was unpacking into.
TEST_F(TerminalTest, InterruptWhileUnpackingTheDriverLeavesNothing) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 8; ++i) entries.push_back({"usb_driver/part" + std::to_string(i) + ".bin", std::string(24u << 20, '\0')});
    write_bytes(deploy_dir() / "usb_driver.zip", build_zip(entries));
    const auto unpacking = [this] {
        for (const auto& entry : fs::directory_iterator(deploy_dir())) {
            if (entry.path().filename().string().starts_with(".usb_driver")) return true;
        }
        return false;
    };

    TerminalRun run(program(), {"--extract-driver", "--no-pause"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!unpacking() && run.still_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(unpacking()) << run.output();
    ::kill(run.pid(), SIGINT);
    EXPECT_EQ(run.finish(), 130) << run.output();
    EXPECT_TRUE(contains(run.output(), "Операция прервана.")) << run.output();
    EXPECT_FALSE(contains(run.output(), "Драйвер распакован")) << run.output();
    EXPECT_FALSE(fs::exists(deploy_dir() / "usb_driver"));
    EXPECT_FALSE(unpacking());
}

}  // namespace
}  // namespace launcher_test
