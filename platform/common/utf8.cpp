#include "platform/utf8.h"

#include <cstddef>

namespace platform {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid sequence that starts at `pos`, or the length of its
// maximal invalid subpart (at least 1) with `valid` false. The allowed second
// byte ranges exclude overlongs (E0, F0), surrogates (ED) and code points above
// U+10FFFF (F4), so one replacement covers exactly one maximal subpart.
std::size_t scan_sequence(std::string_view bytes, std::size_t pos, bool& valid) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    valid = false;
    if (lead < 0x80) {
        valid = true;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;  // C0, C1, F5..FF and stray continuation bytes
    }
    std::size_t taken = 1;
    while (taken < length) {
        if (pos + taken >= bytes.size()) return taken;
        const auto next = static_cast<unsigned char>(bytes[pos + taken]);
        const bool in_range = taken == 1 ? (next >= low && next <= high) : is_continuation(next);
        if (!in_range) return taken;
        ++taken;
    }
    valid = true;
    return length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        bool valid = false;
        const std::size_t length = scan_sequence(bytes, pos, valid);
        if (valid) {
            text.append(bytes.substr(pos, length));
        } else {
            text.append(REPLACEMENT);
        }
        pos += length;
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
