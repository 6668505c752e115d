// UTF-8 decoding with replacement, lower-casing and the line and digit helpers
// every reader of unit output stands on.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "installer/text.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace text = installer::text;
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::string decoded = platform::decode_utf8_lossy(bytes);
    if (platform::decode_utf8_lossy(decoded) != decoded) std::abort();  // decoding yields UTF-8
    const std::string lowered = text::utf8_lower(decoded);
    if (platform::decode_utf8_lossy(lowered) != lowered) std::abort();  // lower case of UTF-8 stays UTF-8
    text::utf8_lower(bytes);
    if (text::ascii_lower(bytes).size() != bytes.size()) std::abort();
    std::size_t lines = 0;
    for (const auto line : text::split_lines(bytes)) lines += line.size() + 1;
    if (lines > bytes.size() + 1) std::abort();
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t before = pos;
        text::read_digits(bytes, pos);
        if (pos == before) ++pos;
    }
    text::trim(bytes);
    return 0;
}
