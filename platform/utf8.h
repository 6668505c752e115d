// UTF-8 decoding with replacement, shared by both sides of the platform layer.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Returns the bytes as valid UTF-8: every byte sequence that is not valid UTF-8
// (bad lead or continuation bytes, overlongs, surrogates, truncated sequences)
// is replaced by U+FFFD, one per maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of one code point (U+0000..U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
