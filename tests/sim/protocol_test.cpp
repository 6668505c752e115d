// The server's readers of what the host sends, fed the byte sequences adb 29 uses.
#include <gtest/gtest.h>

#include "sim/server/adb_message.h"
#include "sim/server/device_path.h"
#include "sim/server/service_request.h"
#include "sim/server/shell_packet.h"

namespace headunit_sim {
namespace {

TEST(ServiceRequest, ReadsTheServiceStringsOfAdb) {
    struct Case {
        std::string payload;
        ServiceKind kind;
        bool shell_protocol;
        std::string command;
    };
    const Case cases[] = {
        {std::string("shell,v2,raw:'pm' 'list' 'packages'\0", 36), ServiceKind::shell, true, "'pm' 'list' 'packages'"},
        {"shell,v2,TERM=xterm,raw:cmd: a", ServiceKind::shell, true, "cmd: a"},
        {"shell,v2,raw:", ServiceKind::shell, true, ""},
        {"shell,v2,TERM=xterm-256color,pty:id", ServiceKind::shell, true, "id"},
        {"shell:echo x", ServiceKind::shell, false, "echo x"},
        {"exec:cat", ServiceKind::exec, false, "cat"},
        {"sync:", ServiceKind::sync, false, ""},
        {"shellx:id", ServiceKind::unknown, false, ""},
        {"reboot:", ServiceKind::reboot, false, ""},
        {"reboot:bootloader", ServiceKind::reboot, false, ""},
        {"rebootx", ServiceKind::unknown, false, ""},
        {"framebuffer:", ServiceKind::unknown, false, ""},
    };
    for (const auto& c : cases) {
        const ServiceRequest request = parse_service_request(c.payload);
        EXPECT_EQ(request.kind, c.kind) << c.payload;
        EXPECT_EQ(request.shell_protocol, c.shell_protocol) << c.payload;
        EXPECT_EQ(request.command, c.command) << c.payload;
    }
}

TEST(AdbMessage, TakesMessagesSplitAndGluedByTcp) {
    std::string wire = encode_message(A_OPEN, 7, 0, std::string("sync:\0", 6)) + encode_message(A_OKAY, 1, 7);
    std::string buffer;
    std::vector<AdbMessage> taken;
    for (char byte : wire) {  // one byte at a time: the worst split
        buffer.push_back(byte);
        TakeResult result = take_message(buffer, 4096);
        ASSERT_NE(result.status, TakeStatus::malformed);
        if (result.status == TakeStatus::complete) taken.push_back(result.message);
    }
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].command, A_OPEN);
    EXPECT_EQ(taken[0].arg0, 7u);
    EXPECT_EQ(taken[0].payload, std::string("sync:\0", 6));
    EXPECT_EQ(taken[1].command, A_OKAY);
    EXPECT_TRUE(buffer.empty());
}

TEST(AdbMessage, RefusesBadMagicAndOversizedPayload) {
    std::string bad_magic = encode_message(A_WRTE, 1, 2, "x");
    bad_magic[20] ^= 1;
    EXPECT_EQ(take_message(bad_magic, 4096).status, TakeStatus::malformed);
    std::string too_big = encode_message(A_WRTE, 1, 2, std::string(5000, 'x'));
    EXPECT_EQ(take_message(too_big, 4096).status, TakeStatus::malformed);
}

TEST(ShellPacket, PacketsSpanAndShareWrites) {
    std::string wire;
    append_shell_packet(wire, SHELL_STDIN, "exit 7\n");
    append_shell_packet(wire, SHELL_CLOSE_STDIN, "");
    std::string buffer = wire.substr(0, 3);
    EXPECT_FALSE(take_shell_packet(buffer).has_value());
    buffer += wire.substr(3);
    const auto first = take_shell_packet(buffer);
    const auto second = take_shell_packet(buffer);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, SHELL_STDIN);
    EXPECT_EQ(first->data, "exit 7\n");
    EXPECT_EQ(second->id, SHELL_CLOSE_STDIN);
    EXPECT_TRUE(buffer.empty());
}

TEST(DevicePath, NormalisesAndRefusesClimbingAboveTheRoot) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(normalise_device_path("/data/local/tmp/x.apk"), (Parts{"data", "local", "tmp", "x.apk"}));
    EXPECT_EQ(normalise_device_path("//data/./local/../local/tmp/"), (Parts{"data", "local", "tmp"}));
    EXPECT_EQ(normalise_device_path("/"), Parts{});
    EXPECT_EQ(normalise_device_path("/data/.."), Parts{});
    EXPECT_EQ(normalise_device_path("/.."), std::nullopt);
    EXPECT_EQ(normalise_device_path("/data/local/tmp/../../../../etc/passwd"), std::nullopt);
}

}  // namespace
}  // namespace headunit_sim
