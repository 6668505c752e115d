// UTF-8 decoding with replacement, shared by both sides of the platform layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One UTF-8 sequence read at a position of a byte string.
struct Utf8Sequence {
    bool valid = false;
    char32_t code_point = 0;  // when valid
    std::size_t length = 1;   // bytes of the sequence, or of its maximal invalid subpart (at least 1)
};

// Reads the sequence that starts at `pos` (< bytes.size()). Overlongs,
// surrogates, code points above U+10FFFF, bad lead or continuation bytes and
// truncated sequences are invalid.
Utf8Sequence read_utf8_sequence(std::string_view bytes, std::size_t pos);

// Returns the bytes as valid UTF-8: every byte sequence that is not valid UTF-8
// (bad lead or continuation bytes, overlongs, surrogates, truncated sequences)
// is replaced by U+FFFD, one per maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of one code point (U+0000..U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
