#include "tests/support/sim_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/paths.h"

namespace pellaro_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto SERVER_START_LIMIT = 15s;
constexpr auto DEVICE_READY_LIMIT = 20s;
constexpr auto SERVER_STOP_LIMIT = 5s;
constexpr auto ADB_CONTROL_LIMIT = 20s;
constexpr std::string_view LISTENING_PREFIX = "headunit-sim listening on 127.0.0.1:";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error("simulated unit: " + message);
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path make_work_dir() {
    std::string pattern = (platform::temp_directory() / "pellaro-sim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a temporary folder");
    return fs::path(pattern);
}

// A port nobody listens on right now, for the private adb server.
std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        fail("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Waits up to `limit` for the process to end and reaps it; its wait status, or
// none when it is still running.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        ::poll(&watch, 1, int(limit.count()));
        ::close(pidfd);
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    return status;
}

// Stops the simulator: SIGTERM, then SIGKILL if it does not end in time. A
// simulator that did not end cleanly (a crash, a sanitizer report) fails the test.
void stop_server(SimUnit& unit) {
    if (unit.server_pid <= 0) return;
    ::kill(unit.server_pid, SIGTERM);
    std::optional<int> status = wait_for_exit(unit.server_pid, SERVER_STOP_LIMIT);
    if (!status) {
        ::kill(unit.server_pid, SIGKILL);
        int killed = 0;
        ::waitpid(unit.server_pid, &killed, 0);
    }
    unit.server_pid = -1;
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        ADD_FAILURE() << "headunit-sim did not end cleanly on SIGTERM ("
                      << (status ? std::to_string(*status) : std::string("killed")) << "):\n"
                      << read_text(unit.work_dir / "headunit-sim.log");
    }
}

// Reads the listening line from the simulator's standard output.
std::uint16_t read_listening_port(SimUnit& unit, int out_fd) {
    std::string line;
    const auto deadline = Clock::now() + SERVER_START_LIMIT;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watch{out_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, int(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t received = ::read(out_fd, buffer, sizeof buffer);
        if (received <= 0) break;
        line.append(buffer, std::size_t(received));
    }
    if (line.rfind(LISTENING_PREFIX, 0) != 0 || line.find('\n') == std::string::npos) {
        stop_server(unit);
        fail("headunit-sim did not start listening: " + line + read_text(unit.work_dir / "headunit-sim.log"));
    }
    return std::uint16_t(std::stoul(line.substr(LISTENING_PREFIX.size())));
}

void start_server(SimUnit& unit, const std::optional<fs::path>& profile) {
    std::vector<std::string> words = {unit.server_program, "serve", "--port", std::to_string(unit.port),
                                      "--state", unit.state_dir.string()};
    if (profile) {
        words.push_back("--profile");
        words.push_back(profile->string());
    }
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string log_path = (unit.work_dir / "headunit-sim.log").string();

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) fail("cannot create a pipe");
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        fail("cannot start headunit-sim");
    }
    if (pid == 0) {
        // The simulator goes with the test process, even when that one crashes
        // (strictly: with the thread that started it, so start it from the test's own).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null_fd < 0 || log_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(log_fd, 2) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    unit.server_pid = pid;
    std::uint16_t port = 0;
    try {
        port = read_listening_port(unit, out[0]);
    } catch (...) {
        ::close(out[0]);
        throw;
    }
    ::close(out[0]);
    unit.port = port;
    unit.serial = "127.0.0.1:" + std::to_string(port);
}

bool lists_as_device(const std::string& devices_output, const std::string& serial) {
    std::istringstream lines(devices_output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == serial + "\tdevice") return true;
    }
    return false;
}

void connect_adb(SimUnit& unit) {
    const auto deadline = Clock::now() + DEVICE_READY_LIMIT;
    std::string last;
    while (Clock::now() < deadline) {
        const auto connected = run_adb(unit, {"connect", unit.serial}, std::nullopt, ADB_CONTROL_LIMIT);
        const auto devices = run_adb(unit, {"devices"}, std::nullopt, ADB_CONTROL_LIMIT);
        if (lists_as_device(devices.out, unit.serial)) return;
        last = connected.out + connected.err + devices.out + devices.err;
        // A connection still being set up shows as offline for a moment.
        std::this_thread::sleep_for(50ms);
    }
    fail("adb does not list " + unit.serial + " as device: " + last);
}

// Starts the private adb server on a free port. The port is free when chosen
// but may be taken before adb binds it, so a failed start tries another one.
// The private servers of the units alive in this process, newest last, and
// the variable's value before the first of them: the variable always names
// the newest live unit's server (or its old value when none is left), in
// whatever order units end. A variable left naming a stopped server would
// make the next adb client start a daemon there that nobody stops.
struct ServerPorts {
    std::mutex lock;
    std::vector<std::uint16_t> live;
    std::optional<std::string> before;
};

ServerPorts& server_ports() {
    static ServerPorts ports;
    return ports;
}

void name_server_port(std::uint16_t port) {
    auto& ports = server_ports();
    const std::lock_guard<std::mutex> hold(ports.lock);
    if (ports.live.empty()) {
        const char* value = std::getenv("ANDROID_ADB_SERVER_PORT");
        ports.before = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ports.live.push_back(port);
    ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port).c_str(), 1);
}

void forget_server_port(std::uint16_t port) {
    auto& ports = server_ports();
    const std::lock_guard<std::mutex> hold(ports.lock);
    const auto found = std::find(ports.live.begin(), ports.live.end(), port);
    if (found == ports.live.end()) return;
    ports.live.erase(found);
    if (!ports.live.empty()) {
        ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(ports.live.back()).c_str(), 1);
    } else if (ports.before) {
        ::setenv("ANDROID_ADB_SERVER_PORT", ports.before->c_str(), 1);
    } else {
        ::unsetenv("ANDROID_ADB_SERVER_PORT");
    }
}

void start_adb_server(SimUnit& unit) {
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        unit.adb_server_port = free_loopback_port();
        const auto started = run_adb(unit, {"start-server"}, std::nullopt, ADB_CONTROL_LIMIT);
        if (started.exit_status == 0 && !started.timed_out) {
            name_server_port(unit.adb_server_port);
            return;
        }
        failure = started.out + started.err;
    }
    unit.adb_server_port = 0;
    fail("adb start-server failed: " + failure);
}

void tear_down(SimUnit& unit) {
    if (unit.adb_server_port != 0) {
        try {
            if (!unit.serial.empty()) run_adb(unit, {"disconnect", unit.serial}, std::nullopt, ADB_CONTROL_LIMIT);
            run_adb(unit, {"kill-server"}, std::nullopt, ADB_CONTROL_LIMIT);
        } catch (const std::exception&) {
            // adb could not run: its server is stopped by its id below.
        }
        // A server that did not take the request to end is stopped by its id.
        if (const auto pid = adb_server_pid(unit)) ::kill(*pid, SIGKILL);
        forget_server_port(unit.adb_server_port);
    }
    stop_server(unit);
    std::error_code ec;
    if (!unit.work_dir.empty()) fs::remove_all(unit.work_dir, ec);
}

}  // namespace

SimUnit::SimUnit(const SimOptions& options) {
    try {
        adb_path = PELLARO_TEST_ADB;
        server_program = options.server_program ? options.server_program->string() : std::string(HEADUNIT_SIM_PATH);
        work_dir = make_work_dir();
        state_dir = work_dir / "unit";
        journal_path = state_dir / "journal.jsonl";
        std::optional<fs::path> profile = options.profile_file;
        if (options.profile_json) {
            profile = work_dir / "profile.json";
            std::ofstream(*profile, std::ios::binary) << *options.profile_json;
        }
        start_server(*this, profile);
        start_adb_server(*this);
        if (options.wait_for_device) {
            connect_adb(*this);
        } else {
            run_adb(*this, {"connect", serial}, std::nullopt, ADB_CONTROL_LIMIT);
        }
    } catch (...) {
        tear_down(*this);
        throw;
    }
}

SimUnit::~SimUnit() { tear_down(*this); }

platform::ProcessOutcome run_adb(const SimUnit& unit, const std::vector<std::string>& args,
                                 std::optional<std::string> input, std::chrono::milliseconds timeout) {
    platform::ProcessSpec spec;
    spec.program = unit.adb_path;
    // The unit's own server, whatever ANDROID_ADB_SERVER_PORT names now
    // (another unit's, when several live in one test).
    if (unit.adb_server_port != 0) spec.args = {"-P", std::to_string(unit.adb_server_port)};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.input = std::move(input);
    spec.timeout = timeout;
    return platform::run_process(spec);
}

void restart_sim_server(SimUnit& unit) {
    run_adb(unit, {"disconnect", unit.serial}, std::nullopt, ADB_CONTROL_LIMIT);
    stop_server(unit);
    start_server(unit, std::nullopt);
    connect_adb(unit);
}

fs::path unit_file(const SimUnit& unit, std::string_view device_path) {
    fs::path relative = fs::path(device_path).relative_path();
    return unit.state_dir / "fs" / relative;
}

std::optional<pid_t> adb_server_pid(const SimUnit& unit) {
    // adb starts its server as "adb -L tcp:PORT fork-server server ...".
    const std::string listen = "tcp:" + std::to_string(unit.adb_server_port);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        const auto has = [&words](const std::string& word) {
            return std::find(words.begin(), words.end(), word) != words.end();
        };
        if (has("fork-server") && has(listen)) return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

std::vector<JournalRecord> read_journal(const SimUnit& unit) {
    std::vector<JournalRecord> records;
    std::ifstream in(unit.journal_path, std::ios::binary);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A line without its newline is a command's record still being written
        // (a reader may see the first part of an append): it is read next time.
        if (in.eof()) break;
        if (line.empty()) continue;
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object() || !entry.contains("argv"))
            fail("journal line " + std::to_string(number) + " is not a record: " + line);
        JournalRecord record;
        record.words = entry.at("argv").get<std::vector<std::string>>();
        record.exit = entry.value("exit", 0);
        record.time = entry.value("time", 0.0);
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace pellaro_test
