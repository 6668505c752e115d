#include "platform/utf8.h"

#include <cstddef>

namespace platform {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The allowed second byte ranges exclude overlongs (E0, F0), surrogates (ED)
// and code points above U+10FFFF (F4), so an invalid sequence's length is
// exactly its maximal invalid subpart.
Utf8Sequence read_utf8_sequence(std::string_view bytes, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    if (lead < 0x80) return {true, lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {false, 0, 1};  // C0, C1, F5..FF and stray continuation bytes
    }
    std::size_t taken = 1;
    while (taken < length) {
        if (pos + taken >= bytes.size()) return {false, 0, taken};
        const auto next = static_cast<unsigned char>(bytes[pos + taken]);
        const bool in_range = taken == 1 ? (next >= low && next <= high) : is_continuation(next);
        if (!in_range) return {false, 0, taken};
        code_point = (code_point << 6) | (next & 0x3F);
        ++taken;
    }
    return {true, code_point, length};
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Utf8Sequence sequence = read_utf8_sequence(bytes, pos);
        if (sequence.valid) {
            text.append(bytes.substr(pos, sequence.length));
        } else {
            text.append(REPLACEMENT);
        }
        pos += sequence.length;
    }
    return text;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace platform
