#include "sim/server/adb_message.h"

namespace headunit_sim {

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char((value >> shift) & 0xFF));
}

void append_u64(std::string& out, std::uint64_t value) {
    append_u32(out, std::uint32_t(value & 0xFFFFFFFFu));
    append_u32(out, std::uint32_t(value >> 32));
}

std::uint32_t read_u32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | std::uint8_t(bytes[offset + std::size_t(i)]);
    return value;
}

std::string encode_message(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                           std::string_view payload) {
    std::string out;
    out.reserve(MESSAGE_HEADER_SIZE + payload.size());
    append_u32(out, command);
    append_u32(out, arg0);
    append_u32(out, arg1);
    append_u32(out, std::uint32_t(payload.size()));
    append_u32(out, 0);
    append_u32(out, command ^ 0xFFFFFFFFu);
    out.append(payload);
    return out;
}

TakeResult take_message(std::string& buffer, std::size_t max_payload) {
    TakeResult result;
    if (buffer.size() < MESSAGE_HEADER_SIZE) return result;
    const std::uint32_t command = read_u32(buffer, 0);
    const std::uint32_t length = read_u32(buffer, 12);
    if (read_u32(buffer, 20) != (command ^ 0xFFFFFFFFu) || length > max_payload) {
        result.status = TakeStatus::malformed;
        return result;
    }
    if (buffer.size() < MESSAGE_HEADER_SIZE + length) return result;
    result.status = TakeStatus::complete;
    result.message.command = command;
    result.message.arg0 = read_u32(buffer, 4);
    result.message.arg1 = read_u32(buffer, 8);
    result.message.payload = buffer.substr(MESSAGE_HEADER_SIZE, length);
    buffer.erase(0, MESSAGE_HEADER_SIZE + length);
    return result;
}

}  // namespace headunit_sim
