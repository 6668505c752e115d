// A unit that checks the PC's key (trait "require_authorization"): the real
// adb client lists it "unauthorized" until the technician allows the key (the
// test creates DIR/authorized, as a tap on "Allow"), then "device". The
// handshake itself is also read off the wire, message by message.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/server/adb_message.h"
#include "tests/support/sim_fixture.h"

// A namespace of its own: the unity build joins this file with the other
// tests of the folder, which have helpers of the same names.
namespace pellaro_test::key_check_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using headunit_sim::AdbMessage;

constexpr char CHECKING_PROFILE[] = R"({"traits": {"require_authorization": true}})";
constexpr char CHECKING_STOCK_PROFILE[] = R"({"extends": "stock", "traits": {"require_authorization": true}})";
constexpr char HOST_BANNER[] = "host::features=shell_v2,cmd";
constexpr std::uint32_t PROTOCOL_VERSION = 0x01000001;
constexpr std::uint32_t HOST_MAX_PAYLOAD = 1024 * 1024;
// Any bytes: the unit does not verify signatures, it only counts on the file.
const std::string SIGNATURE(256, 's');

SimOptions checking_unit(const char* profile) {
    SimOptions options{std::nullopt, profile, HEADUNIT_SIM_PATH};
    options.wait_for_device = false;
    return options;
}

// Waits on a condition, polling with short pauses, for at most `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The unit's state as `adb devices` lists it ("device", "unauthorized",
// "offline"), empty when it is not listed.
std::string listed_state(const SimUnit& unit) {
    std::istringstream lines(run_adb(unit, {"devices"}).out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(unit.serial + "\t", 0) == 0) return line.substr(unit.serial.size() + 1);
    }
    return "";
}

std::size_t entries(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::size_t open_descriptors(pid_t pid) { return entries("/proc/" + std::to_string(pid) + "/fd"); }
std::size_t threads(pid_t pid) { return entries("/proc/" + std::to_string(pid) + "/task"); }

void allow_key(const SimUnit& unit) { std::ofstream(unit.state_dir / "authorized") << ""; }

// One TCP link to the unit, spoken by hand as the adb host speaks it.
struct HostLink {
    int fd = -1;
    std::string received;
    ~HostLink() {
        if (fd >= 0) ::close(fd);
    }
};

bool open_link(HostLink& link, std::uint16_t port) {
    link.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return link.fd >= 0 && ::connect(link.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool send_to_unit(HostLink& link, std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                  std::string_view payload) {
    const std::string bytes = headunit_sim::encode_message(command, arg0, arg1, payload);
    return ::send(link.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// The unit's next message, or none when none came within `limit`.
std::optional<AdbMessage> next_from_unit(HostLink& link, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        headunit_sim::TakeResult taken = headunit_sim::take_message(link.received, 1024 * 1024);
        if (taken.status == headunit_sim::TakeStatus::complete) return taken.message;
        if (taken.status == headunit_sim::TakeStatus::malformed) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watch{link.fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, int(left.count())) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(link.fd, buffer, sizeof buffer, 0);
        if (got <= 0) return std::nullopt;
        link.received.append(buffer, std::size_t(got));
    }
}

bool is_token(const std::optional<AdbMessage>& message) {
    return message && message->command == headunit_sim::A_AUTH && message->arg0 == headunit_sim::ADB_AUTH_TOKEN &&
           message->payload.size() == headunit_sim::AUTH_TOKEN_SIZE;
}

bool is_unit_banner(const std::optional<AdbMessage>& message) {
    return message && message->command == headunit_sim::A_CNXN && message->payload.rfind("device::", 0) == 0;
}

TEST(UnauthorizedUnit, IsListedUnauthorizedUntilTheKeyIsAllowed) {
    SimUnit unit(checking_unit(CHECKING_STOCK_PROFILE));
    ASSERT_TRUE(eventually([&] { return listed_state(unit) == "unauthorized"; }, 20s)) << listed_state(unit);
    const auto listed = run_adb(unit, {"devices", "-l"});
    EXPECT_NE(listed.out.find(unit.serial + " "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" unauthorized transport_id:"), std::string::npos) << listed.out;
    const auto refused = run_adb(unit, {"shell", "getprop", "ro.build.version.sdk"}, std::nullopt, 30s);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("device unauthorized"), std::string::npos) << refused.err;

    allow_key(unit);  // the technician taps "Allow"

    EXPECT_TRUE(eventually([&] { return listed_state(unit) == "device"; }, 10s)) << listed_state(unit);
    const auto sdk = run_adb(unit, {"shell", "getprop", "ro.build.version.sdk"});
    EXPECT_EQ(sdk.exit_status, 0) << sdk.err;
    EXPECT_EQ(sdk.out, "30\n");
}

TEST(UnauthorizedUnit, LetsANewLinkInOnceTheKeyIsAllowed) {
    SimUnit unit(checking_unit(CHECKING_PROFILE));
    ASSERT_TRUE(eventually([&] { return listed_state(unit) == "unauthorized"; }, 20s)) << listed_state(unit);
    allow_key(unit);
    ASSERT_TRUE(eventually([&] { return listed_state(unit) == "device"; }, 10s)) << listed_state(unit);
    run_adb(unit, {"disconnect", unit.serial});
    // Let in at its first signature, so adb does not report a failed authentication.
    const auto connected = run_adb(unit, {"connect", unit.serial});
    EXPECT_EQ(connected.out, "connected to " + unit.serial + "\n");
    EXPECT_TRUE(eventually([&] { return listed_state(unit) == "device"; }, 10s)) << listed_state(unit);
    EXPECT_EQ(run_adb(unit, {"shell", "exit 3"}).exit_status, 3);
}

TEST(UnauthorizedUnit, AnswersTheHandshakeAsAdbdDoes) {
    SimUnit unit(checking_unit(CHECKING_PROFILE));
    HostLink waiting;
    ASSERT_TRUE(open_link(waiting, unit.port));
    ASSERT_TRUE(send_to_unit(waiting, headunit_sim::A_CNXN, PROTOCOL_VERSION, HOST_MAX_PAYLOAD, HOST_BANNER));
    const auto first_token = next_from_unit(waiting, 10s);
    ASSERT_TRUE(is_token(first_token));
    ASSERT_TRUE(send_to_unit(waiting, headunit_sim::A_AUTH, headunit_sim::ADB_AUTH_SIGNATURE, 0, SIGNATURE));
    const auto second_token = next_from_unit(waiting, 10s);
    ASSERT_TRUE(is_token(second_token));
    EXPECT_NE(second_token->payload, first_token->payload);
    ASSERT_TRUE(send_to_unit(waiting, headunit_sim::A_AUTH, headunit_sim::ADB_AUTH_RSAPUBLICKEY, 0,
                             std::string("QAAAAKEY= tester@bench") + '\0'));
    // Nothing comes while the key waits for the technician.
    EXPECT_FALSE(next_from_unit(waiting, 300ms).has_value());

    allow_key(unit);
    EXPECT_TRUE(is_unit_banner(next_from_unit(waiting, 5s)));

    // A new link, the key already allowed: in at the first signature.
    HostLink later;
    ASSERT_TRUE(open_link(later, unit.port));
    ASSERT_TRUE(send_to_unit(later, headunit_sim::A_CNXN, PROTOCOL_VERSION, HOST_MAX_PAYLOAD, HOST_BANNER));
    ASSERT_TRUE(is_token(next_from_unit(later, 10s)));
    ASSERT_TRUE(send_to_unit(later, headunit_sim::A_AUTH, headunit_sim::ADB_AUTH_SIGNATURE, 0, SIGNATURE));
    EXPECT_TRUE(is_unit_banner(next_from_unit(later, 10s)));
}

TEST(UnauthorizedUnit, WaitingLinkThatClosesLeavesNothingBehind) {
    SimUnit unit(checking_unit(CHECKING_PROFILE));
    ASSERT_TRUE(eventually([&] { return listed_state(unit) == "unauthorized"; }, 20s)) << listed_state(unit);
    const std::size_t waiting = open_descriptors(unit.server_pid);
    EXPECT_EQ(threads(unit.server_pid), 1u);
    run_adb(unit, {"disconnect", unit.serial});
    EXPECT_TRUE(eventually([&] { return open_descriptors(unit.server_pid) == waiting - 1; }, 5s))
        << open_descriptors(unit.server_pid) << " descriptors, " << waiting << " while the link waited";
    EXPECT_EQ(threads(unit.server_pid), 1u);
}

TEST(UnauthorizedUnit, StopsPromptlyWhileALinkWaits) {
    SimUnit unit(checking_unit(CHECKING_PROFILE));
    ASSERT_TRUE(eventually([&] { return listed_state(unit) == "unauthorized"; }, 20s)) << listed_state(unit);
    // The process is watched, not reaped: the unit's end reaps it and checks its status.
    const int pidfd = int(::syscall(SYS_pidfd_open, unit.server_pid, 0));
    ASSERT_GE(pidfd, 0);
    ::kill(unit.server_pid, SIGTERM);
    pollfd watch{pidfd, POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 3000), 1) << "headunit-sim still runs 3 s after SIGTERM";
    ::close(pidfd);
}

}  // namespace
}  // namespace pellaro_test::key_check_test
