#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "installer/text.h"

namespace installer::text {
namespace {

TEST(SplitLines, EveryLineEndingFormCountsOnce) {
    const std::vector<std::string_view> expected = {"a", "b", "c", "", "d"};
    EXPECT_EQ(split_lines("a\nb\r\nc\r\rd\n"), expected);
    EXPECT_TRUE(split_lines("").empty());
}

TEST(LineEndings, BecomeLineFeeds) {
    EXPECT_EQ(normalise_line_endings("a\r\nb\rc\n\r\r\nd"), "a\nb\nc\n\n\nd");
    EXPECT_EQ(join_outputs("out", "err"), "out\nerr");
    EXPECT_EQ(join_outputs("out\n", "err"), "out\nerr");
    EXPECT_EQ(join_outputs("", "err"), "err");
    EXPECT_EQ(join_outputs("out", ""), "out");
}

TEST(Utf8Lower, FoldsLatinCyrillicAndGreekAndKeepsEverythingElse) {
    EXPECT_EQ(utf8_lower("EXIT"), "exit");
    EXPECT_EQ(utf8_lower("Й"), "й");
    EXPECT_EQ(utf8_lower("НАВИГАТОР Ёлка Її Ґ"), "навигатор ёлка її ґ");
    EXPECT_EQ(utf8_lower("ÄÖÜ ŁÓDŹ ΩΜΕΓΑ"), "äöü łódź ωμεγα");
    EXPECT_EQ(utf8_lower("✅ 123 ß"), "✅ 123 ß");
    EXPECT_EQ(utf8_lower("\xff\xfe" "A"), "\xff\xfe" "a");  // bytes that are not UTF-8 stay
}

// Byte runs that only look like UTF-8 are kept byte for byte, never decoded
// into the letter or the NUL they would spell.
TEST(Utf8Lower, KeepsInvalidSequencesAsTheyAre) {
    const std::vector<std::string> kept = {
        "\xc1\x81",              // overlong "A"
        "\xc0\xaf",              // overlong "/"
        "\xe0\x80\x80",          // overlong NUL
        "\xe0\x81\x81",          // overlong "A" in three bytes
        "\xf0\x80\x81\x81",      // overlong "A" in four bytes
        "\xed\xa0\x80",          // surrogate U+D800
        "\xed\xbf\xbf",          // surrogate U+DFFF
        "\xf4\x90\x80\x80",      // U+110000
        "\xf7\xbf\xbf\xbf",      // beyond U+10FFFF
        "\xd0",                  // cut short
        "\xe2\x9c",              // cut short
    };
    for (const std::string& bytes : kept) {
        EXPECT_EQ(utf8_lower(bytes), bytes) << testing::PrintToString(bytes);
        EXPECT_EQ(utf8_lower("Z" + bytes + "Й"), "z" + bytes + "й") << testing::PrintToString(bytes);
    }
}

TEST(ReadDigits, ReadsTheRunAndMovesPastIt) {
    struct Case {
        std::string text;
        std::size_t from;
        std::optional<std::int64_t> value;
        std::size_t after;
    };
    const std::vector<Case> cases = {
        {"versionCode=120 minSdk", 12, 120, 15},
        {"x=", 2, std::nullopt, 2},
        {"x=-5", 2, std::nullopt, 2},
        {"9223372036854775807'", 0, 9223372036854775807LL, 19},
        {"9223372036854775808'", 0, std::nullopt, 19},  // too large: none, but moved past
    };
    for (const auto& c : cases) {
        std::size_t pos = c.from;
        EXPECT_EQ(read_digits(c.text, pos), c.value) << c.text;
        EXPECT_EQ(pos, c.after) << c.text;
    }
}

}  // namespace
}  // namespace installer::text
