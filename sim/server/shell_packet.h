// Shell protocol v2 inside a stream: packets of a 1-byte id, a little-endian
// u32 length and the data. Packets start and end anywhere inside WRTEs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace headunit_sim {

enum ShellPacketId : std::uint8_t {
    SHELL_STDIN = 0,
    SHELL_STDOUT = 1,
    SHELL_STDERR = 2,
    SHELL_EXIT = 3,
    SHELL_CLOSE_STDIN = 4,
    SHELL_WINDOW_SIZE = 5,
};

struct ShellPacket {
    std::uint8_t id = 0;
    std::string data;
};

void append_shell_packet(std::string& out, std::uint8_t id, std::string_view data);

// Takes one whole packet from the front of `buffer`, none while it is incomplete.
std::optional<ShellPacket> take_shell_packet(std::string& buffer);

}  // namespace headunit_sim
