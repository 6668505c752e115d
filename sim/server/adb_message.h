// The adb transport's framing: a 24-byte header of six little-endian u32
// (command, arg0, arg1, payload length, payload checksum, magic) and a payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace headunit_sim {

constexpr std::uint32_t command_code(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) | std::uint32_t(std::uint8_t(name[1])) << 8 |
           std::uint32_t(std::uint8_t(name[2])) << 16 | std::uint32_t(std::uint8_t(name[3])) << 24;
}

constexpr std::uint32_t A_CNXN = command_code("CNXN");
constexpr std::uint32_t A_OPEN = command_code("OPEN");
constexpr std::uint32_t A_OKAY = command_code("OKAY");
constexpr std::uint32_t A_WRTE = command_code("WRTE");
constexpr std::uint32_t A_CLSE = command_code("CLSE");
constexpr std::uint32_t A_AUTH = command_code("AUTH");

// The first argument of AUTH: what its payload holds (AOSP adb_auth.h).
constexpr std::uint32_t ADB_AUTH_TOKEN = 1;         // unit -> host: random bytes to sign
constexpr std::uint32_t ADB_AUTH_SIGNATURE = 2;     // host -> unit: the token signed with one key
constexpr std::uint32_t ADB_AUTH_RSAPUBLICKEY = 3;  // host -> unit: its public key, for the prompt
constexpr std::size_t AUTH_TOKEN_SIZE = 20;         // TOKEN_SIZE of AOSP adb_auth.h

constexpr std::size_t MESSAGE_HEADER_SIZE = 24;

struct AdbMessage {
    std::uint32_t command = 0;
    std::uint32_t arg0 = 0;
    std::uint32_t arg1 = 0;
    std::string payload;
};

// One message ready to send. The checksum is left 0: adb 29 does not check it
// once the device answers with protocol version 0x01000001.
std::string encode_message(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                           std::string_view payload = {});

enum class TakeStatus { complete, need_more, malformed };

struct TakeResult {
    TakeStatus status = TakeStatus::need_more;
    AdbMessage message;
};

// Takes one whole message from the front of `buffer` (TCP splits and glues
// messages freely). A wrong magic or a payload above `max_payload` is malformed.
TakeResult take_message(std::string& buffer, std::size_t max_payload);

// Little-endian helpers shared by the stream protocols.
void append_u32(std::string& out, std::uint32_t value);
void append_u64(std::string& out, std::uint64_t value);
std::uint32_t read_u32(std::string_view bytes, std::size_t offset);

}  // namespace headunit_sim
