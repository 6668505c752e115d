// The real adb client against the simulated unit, driven as the program drives
// it: pre-quoted shell words, a script on standard input, push. Most commands
// are the shell's own builtins (printf, read, exit), so that what is tested is
// the transport, not the applets.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/sim_fixture.h"

namespace pellaro_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An empty profile: no traits, nothing the applets need. The simulator's own
// tests run its instrumented build in a sanitizer build.
const SimOptions PLAIN_UNIT{std::nullopt, "{}", HEADUNIT_SIM_PATH};
const SimOptions STOCK_UNIT{std::nullopt, std::nullopt, HEADUNIT_SIM_PATH};

// The unit's shell quoting: 'word', a single quote written as '\''.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> shell_words(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"shell"};
    for (const auto& word : words) args.push_back(quoted(word));
    return args;
}

std::string random_bytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = char(generator() & 0xFF);
    return bytes;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::size_t open_descriptors(pid_t pid) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    return std::size_t(std::distance(fs::directory_iterator(fds), fs::directory_iterator()));
}

// Waits on a condition, polling with short pauses, for at most `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(SimulatedUnit, IsListedAsDevice) {
    SimUnit unit(PLAIN_UNIT);
    const auto listed = run_adb(unit, {"devices", "-l"});
    ASSERT_EQ(listed.exit_status, 0);
    EXPECT_NE(listed.out.find(unit.serial), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" device product:pellaro_hu model:Pellaro_Head_Unit device:pellaro_hu"),
              std::string::npos)
        << listed.out;
}

TEST(SimulatedUnit, QuotedWordsReachTheCommandUnchanged) {
    SimUnit unit(PLAIN_UNIT);
    const std::vector<std::string> words = {"a  b", "it's", "x;y", "$HOME", "c$d", "*", "Навигатор", "",
                                            "a\"b\\c", "`id`"};
    std::vector<std::string> command = {"printf", "[%s]\\n"};
    command.insert(command.end(), words.begin(), words.end());
    const auto run = run_adb(unit, shell_words(command));
    std::string expected;
    for (const auto& word : words) expected += "[" + word + "]\n";
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST(SimulatedUnit, QuotedWordsReachTheAppletUnchanged) {
    SimUnit unit(STOCK_UNIT);  // the stock profile, its applets on the shell's PATH
    const std::vector<std::string> put = {"settings", "put", "global", "key with  blanks",
                                          "it's; $x `id` \"q\" Навигатор"};
    const auto run = run_adb(unit, shell_words(put));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto journal = read_journal(unit);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().words, put);
    EXPECT_EQ(journal.back().exit, 0);
    EXPECT_GT(journal.back().time, 1.6e9);
    const auto get = run_adb(unit, shell_words({"settings", "get", "global", "key with  blanks"}));
    EXPECT_EQ(get.out, put.back() + "\n");
}

TEST(SimulatedUnit, PassesExitStatusAndSeparateStreams) {
    struct Case {
        std::string command;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"printf out; printf err >&2; exit 3", "out", "err", 3},
        {"printf 'only out\\n'", "only out\n", "", 0},
        {"printf oops >&2; exit 255", "", "oops", 255},
        {"kill -9 $$", "", "", 137},
        {"no_such_command", "", "sh: 1: no_such_command: not found\n", 127},
    };
    SimUnit unit(PLAIN_UNIT);
    for (const auto& c : cases) {
        const auto run = run_adb(unit, {"shell", c.command});
        EXPECT_EQ(run.exit_status, c.status) << c.command;
        EXPECT_EQ(run.out, c.out) << c.command;
        EXPECT_EQ(run.err, c.err) << c.command;
    }
}

TEST(SimulatedUnit, ExecServiceMergesOutputWithoutStatus) {
    SimUnit unit(PLAIN_UNIT);
    const auto run = run_adb(unit, {"exec-out", "printf a; printf b >&2; exit 5"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "ab");
}

TEST(SimulatedUnit, ForwardsStandardInputToTheCommand) {
    SimUnit unit(PLAIN_UNIT);
    const auto run = run_adb(unit, {"shell", "read line; printf '<%s>' \"$line\""}, std::string("from host\n"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "<from host>");
}

TEST(SimulatedUnit, RunsAScriptFedOnStandardInput) {
    struct Case {
        std::string script;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"printf 'Success\\n'\nexit\n", "Success\n", 0},
        {"printf 'Failure [X]\\n'; false\nexit\n", "Failure [X]\n", 1},
        {"printf a\nexit 7\nprintf never\n", "a", 7},
        {"printf b\n(exit 6)\n", "b", 6},  // no exit: ends at the end of input with the last status
    };
    SimUnit unit(PLAIN_UNIT);
    for (const auto& c : cases) {
        const auto run = run_adb(unit, {"shell"}, c.script);
        EXPECT_EQ(run.exit_status, c.status) << c.script;
        EXPECT_EQ(run.out, c.out) << c.script;
    }
    // A script far larger than a pipe holds is taken at the shell's pace.
    std::string long_script;
    for (int i = 0; i < 40000; ++i) long_script += "n=" + std::to_string(i) + "\n";
    const auto long_run = run_adb(unit, {"shell"}, long_script + "printf \"$n\"\nexit 7\n");
    EXPECT_EQ(long_run.exit_status, 7);
    EXPECT_EQ(long_run.out, "39999");
}

TEST(SimulatedUnit, CommandThatIgnoresItsInputEnds) {
    SimUnit unit(PLAIN_UNIT);
    const auto run = run_adb(unit, {"shell", "exit 3"}, std::string(4 * 1024 * 1024, 'x'));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 3);
}

TEST(SimulatedUnit, DeliversLargeOutputIntact) {
    SimUnit unit(PLAIN_UNIT);
    const auto run = run_adb(unit, {"shell", "i=0; while [ $i -lt 100000 ]; do printf '%s\\n' \"line $i\"; "
                                             "printf '%s\\n' \"err $i\" >&2; i=$((i+1)); done"});
    ASSERT_EQ(run.exit_status, 0);
    std::string expected_out, expected_err;
    for (int i = 0; i < 100000; ++i) {
        expected_out += "line " + std::to_string(i) + "\n";
        expected_err += "err " + std::to_string(i) + "\n";
    }
    EXPECT_TRUE(run.out == expected_out) << "stdout of " << run.out.size() << " bytes differs";
    EXPECT_TRUE(run.err == expected_err) << "stderr of " << run.err.size() << " bytes differs";
}

TEST(SimulatedUnit, PushedFileArrivesByteExact) {
    SimUnit unit(PLAIN_UNIT);
    const std::string bytes = random_bytes(6 * 1024 * 1024 + 123);
    const fs::path local = unit.work_dir / "big.apk";
    write_file(local, bytes);
    // Missing parent folders are created by the unit.
    const auto pushed = run_adb(unit, {"push", local.string(), "/data/local/tmp/new/dir/big.apk"});
    ASSERT_EQ(pushed.exit_status, 0) << pushed.out << pushed.err;
    EXPECT_TRUE(read_file(unit_file(unit, "/data/local/tmp/new/dir/big.apk")) == bytes);
    // A folder as the target receives the file under its own name.
    const auto into_folder = run_adb(unit, {"push", local.string(), "/data/local/tmp/"});
    ASSERT_EQ(into_folder.exit_status, 0) << into_folder.out;
    EXPECT_TRUE(read_file(unit_file(unit, "/data/local/tmp/big.apk")) == bytes);
}

TEST(SimulatedUnit, RefusesPushOutsideItsFileSystem) {
    SimUnit unit(PLAIN_UNIT);
    const fs::path local = unit.work_dir / "x.apk";
    write_file(local, "payload");
    const fs::path outside = unit.work_dir / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, unit_file(unit, "/data/local/tmp/link"));
    for (const std::string remote : {"/data/local/tmp/../../../../x.apk", "/../x.apk",
                                     "/data/local/tmp/link/x.apk", "/data/local/tmp/link/sub/x.apk"}) {
        const auto pushed = run_adb(unit, {"push", local.string(), remote});
        EXPECT_EQ(pushed.exit_status, 1) << remote;
        EXPECT_NE(pushed.out.find("escapes the unit's file system"), std::string::npos) << pushed.out;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(unit.state_dir / "x.apk"));
}

TEST(SimulatedUnit, CommandsCannotWriteOutsideTheUnit) {
    SimUnit unit(PLAIN_UNIT);
    if (read_file(unit.work_dir / "headunit-sim.log").find("can write outside") != std::string::npos)
        GTEST_SKIP() << "no Landlock on this kernel";
    const fs::path outside = unit.work_dir / "outside.txt";
    const auto denied = run_adb(unit, {"shell", "printf x > " + quoted(outside.string())});
    EXPECT_EQ(denied.exit_status, 2);
    EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
    EXPECT_FALSE(fs::exists(outside));
    const auto inside = run_adb(unit, {"shell", "printf x > data/local/tmp/inside.txt; printf y > /dev/null"});
    EXPECT_EQ(inside.exit_status, 0) << inside.err;
    EXPECT_EQ(read_file(unit_file(unit, "/data/local/tmp/inside.txt")), "x");
}

TEST(SimulatedUnit, StateFolderSurvivesARestart) {
    SimUnit unit({std::nullopt, R"({"traits": {}})"});
    const fs::path local = unit.work_dir / "keep.txt";
    write_file(local, "kept line\n");
    ASSERT_EQ(run_adb(unit, {"push", local.string(), "/data/local/tmp/keep.txt"}).exit_status, 0);
    write_file(unit.state_dir / "state.json", R"({"marker": 1})");
    const std::string profile = read_file(unit.state_dir / "profile.json");

    restart_sim_server(unit);

    const auto from_unit = run_adb(unit, {"shell", "read l < data/local/tmp/keep.txt; printf %s \"$l\""});
    EXPECT_EQ(from_unit.out, "kept line");
    EXPECT_EQ(read_file(unit.state_dir / "state.json"), R"({"marker": 1})");
    EXPECT_EQ(read_file(unit.state_dir / "profile.json"), profile);
}

TEST(SimulatedUnit, DropsOffTheBusAfterTheConfiguredCommands) {
    SimUnit unit({std::nullopt, R"({"traits": {"drop_after_commands": 3}})"});
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(run_adb(unit, {"shell", "exit " + std::to_string(i)}).exit_status, i);
    const auto after = run_adb(unit, {"shell", "printf late"}, std::nullopt, 30s);
    EXPECT_FALSE(after.timed_out);
    EXPECT_NE(after.exit_status, 0);
    EXPECT_EQ(after.out, "");
    const fs::path local = unit.work_dir / "x.apk";
    write_file(local, "x");
    const auto push = run_adb(unit, {"push", local.string(), "/data/local/tmp/x.apk"}, std::nullopt, 30s);
    EXPECT_FALSE(push.timed_out);
    EXPECT_NE(push.exit_status, 0);
    EXPECT_FALSE(fs::exists(unit_file(unit, "/data/local/tmp/x.apk")));
    const auto devices = run_adb(unit, {"devices"});
    EXPECT_EQ(devices.out.find(unit.serial + "\tdevice"), std::string::npos) << devices.out;
}

// adb reboot: the unit leaves the bus, adb lists it again once it is back,
// and sys.boot_completed is unset until its boot is over.
TEST(SimulatedUnit, RestartsLeavingTheBusAndBootingBeforeItSaysSo) {
    SimUnit unit({std::nullopt, R"({"extends": "stock", "traits": {"reboot": {"off_bus_ms": 300, "boot_ms": 5000}}})"});
    ASSERT_EQ(run_adb(unit, {"shell", "getprop", "sys.boot_completed"}).out, "1\n");
    const auto asked = run_adb(unit, {"reboot"}, std::nullopt, 30s);
    EXPECT_EQ(asked.exit_status, 0) << asked.err;
    const auto listed = [&](const std::string& state) {
        return run_adb(unit, {"devices"}).out.find(unit.serial + "\t" + state) != std::string::npos;
    };
    EXPECT_TRUE(eventually([&] { return !listed("device"); }, 10s));
    EXPECT_TRUE(eventually([&] { return listed("device"); }, 30s));
    // Back on the bus, still booting: its first answer is the unset property.
    EXPECT_EQ(run_adb(unit, {"shell", "getprop", "sys.boot_completed"}).out, "\n");
    EXPECT_TRUE(eventually([&] { return run_adb(unit, {"shell", "getprop", "sys.boot_completed"}).out == "1\n"; }, 30s));
    EXPECT_NE(read_file(unit.state_dir / "boot.json").find("\"boot\":1"), std::string::npos);
}

TEST(SimulatedUnit, KilledClientStopsTheCommandOnTheUnit) {
    SimUnit unit(PLAIN_UNIT);
    const auto run = run_adb(unit, {"shell", "printf $$ > data/local/tmp/pid; while :; do :; done"},
                             std::nullopt, 1500ms);
    ASSERT_TRUE(run.timed_out);
    const pid_t command = pid_t(std::stol(read_file(unit_file(unit, "/data/local/tmp/pid"))));
    EXPECT_TRUE(eventually([&] { return ::kill(command, 0) != 0 && errno == ESRCH; }, 10s));
    // The unit still serves the next command.
    EXPECT_EQ(run_adb(unit, {"shell", "exit 4"}).exit_status, 4);
}

TEST(SimulatedUnit, ServesManyCallsWithoutLeaking) {
    SimUnit unit(PLAIN_UNIT);
    ASSERT_EQ(run_adb(unit, {"shell", "true"}).exit_status, 0);
    const std::size_t descriptors = open_descriptors(unit.server_pid);
    // Sequential calls, then four clients at once.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(run_adb(unit, {"shell", "exit " + std::to_string(i % 7)}).exit_status, i % 7);
    std::vector<std::thread> clients;
    std::vector<int> failures(4, 0);
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&unit, &failures, c] {
            for (int i = 0; i < 25; ++i) {
                const std::string word = "client " + std::to_string(c) + " call " + std::to_string(i);
                const auto run = run_adb(unit, shell_words({"printf", "%s", word}), std::string("x"));
                if (run.exit_status != 0 || run.out != word) ++failures[std::size_t(c)];
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_TRUE(eventually([&] { return open_descriptors(unit.server_pid) == descriptors; }, 5s))
        << open_descriptors(unit.server_pid) << " descriptors, " << descriptors << " before";
}

TEST(SimulatedUnit, RefusesUnknownServices) {
    SimUnit unit(PLAIN_UNIT);
    const auto run = run_adb(unit, {"get-state"});
    EXPECT_EQ(run.out, "device\n");
    const auto refused = run_adb(unit, {"jdwp"}, std::nullopt, 10s);
    EXPECT_NE(refused.exit_status, 0);
}

}  // namespace
}  // namespace pellaro_test
