// Edit distance between short phrases, counted in characters (Unicode scalar values), never
// bytes: the restricted Damerau-Levenshtein distance, also called optimal string alignment, where
// a transposed pair of neighbours costs 1 but is not edited again afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace voice_core {

std::size_t damerau_levenshtein(std::string_view a, std::string_view b);

// The same distance after both sides go through full Unicode lower-casing, character by character
// (a character whose lower-case form is longer contributes all of it).
std::size_t damerau_levenshtein_ci(std::string_view a, std::string_view b);

// The building blocks, for callers that compare one phrase against many and want to decode and
// lower-case each side only once.
std::u32string lower_chars(std::string_view text);
std::size_t damerau_levenshtein_chars(std::u32string_view a, std::u32string_view b);

}  // namespace voice_core
