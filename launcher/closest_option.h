// The known option a misspelt one most likely meant, for the usage error's
// suggestion ("--serail" → "--serial").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Pure: the optimal string alignment distance of two words, counted in bytes:
// the fewest insertions, deletions, substitutions and swaps of two
// neighbouring characters that turn one into the other.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Pure: the name in `known` (as typed: "--serial", "-s") closest to the
// unknown option, compared without their leading dashes; the first of equally
// close ones. None when even the closest needs more edits than a third of the
// unknown name's length (a word that resembles no option gets no suggestion).
std::optional<std::string> closest_option(std::string_view unknown, const std::vector<std::string>& known);

}  // namespace launcher
