// Small text helpers for unit output. Everything here is linear in its input:
// unit answers can be many megabytes long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer::text {

// ASCII white space: blank, tab, CR, LF, VT, FF.
bool is_space(char c);

// Trims ASCII white space from both ends.
std::string_view trim(std::string_view s);

// The first line that is not blank, trimmed; empty when there is none.
std::string first_line(std::string_view s);

// Splits at "\n", "\r" or "\r\n"; a final line ending adds no empty line.
std::vector<std::string_view> split_lines(std::string_view s);

// Line endings of child output made uniform: "\r\n" and a lone "\r" become "\n".
std::string normalise_line_endings(std::string_view text);

// Standard output followed by standard error, with a line break between them
// when the first does not end with one.
std::string join_outputs(std::string_view first, std::string_view second);

// Splits at every occurrence of the separator (empty parts kept).
std::vector<std::string_view> split(std::string_view s, char separator);

// Joins with the separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

bool contains(std::string_view haystack, std::string_view needle);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// Reads the run of ASCII digits that starts at `pos` and moves `pos` past it.
// None when no digit stands at `pos` or the number does not fit in 64 bits.
std::optional<std::int64_t> read_digits(std::string_view s, std::size_t& pos);

// ASCII-only lower case (for matching unit output against English markers).
std::string ascii_lower(std::string_view s);

// Unicode lower case of UTF-8 text (Latin, Latin-1, Cyrillic, Greek, ... ).
std::string utf8_lower(std::string_view s);

// The code points of UTF-8 text: its columns where each takes one (ASCII, Cyrillic).
std::size_t code_points(std::string_view s);

}  // namespace installer::text
