#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace {

struct Utf8Case {
    std::string bytes;
    std::string expected;
};

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    const std::string R = "\uFFFD";
    const Utf8Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"Привет ✅ 📱", "Привет ✅ 📱"},
        {"\x80", R},                                     // stray continuation byte
        {"\xC0\xAF", R + R},                             // overlong lead C0
        {"\xE0\x80\xAF", R + R + R},                     // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},                     // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},             // above U+10FFFF
        {"\xF5\x80", R + R},                             // lead byte that never occurs
        {"\xE2\x82", R},                                 // truncated at the end
        {"\xE2\x82x", R + "x"},                          // truncated before ASCII
        {"\xF0\x9F\x93", R},                             // truncated four-byte form
        {"\xF0\x9F\x93\xF0\x9F\x93\xB1", R + "📱"},       // truncated, then a whole one
        {"a\xFF" "b\xFE" "c", "a" + R + "b" + R + "c"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::decode_utf8_lossy(c.bytes), c.expected) << c.bytes;
}

}  // namespace
