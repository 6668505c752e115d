#include "sim/server/shell_packet.h"

#include "sim/server/adb_message.h"

namespace headunit_sim {

void append_shell_packet(std::string& out, std::uint8_t id, std::string_view data) {
    out.push_back(char(id));
    append_u32(out, std::uint32_t(data.size()));
    out.append(data);
}

std::optional<ShellPacket> take_shell_packet(std::string& buffer) {
    constexpr std::size_t header = 5;
    if (buffer.size() < header) return std::nullopt;
    const std::uint32_t length = read_u32(buffer, 1);
    if (buffer.size() < header + length) return std::nullopt;
    ShellPacket packet{std::uint8_t(buffer[0]), buffer.substr(header, length)};
    buffer.erase(0, header + length);
    return packet;
}

}  // namespace headunit_sim
