// How alike a spoken query and an on-screen label are, robust against look-alike characters: a
// label written with Cyrillic letters, mathematical bold or invisible marks reads as the plain
// word it imitates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace voice_act {

// Invisible format characters, joiners, directional marks, variation selectors, tag characters
// and combining marks: dropped before comparing.
bool is_stripped(char32_t c);

// U+FF01..U+FF5E to U+0021..U+007E; any other character unchanged.
char32_t fold_full_width(char32_t c);

// Mathematical alphanumeric letters (U+1D400..U+1D6A3) to A-Z / a-z and mathematical digits
// (U+1D7CE..U+1D7FF) to 0-9; any other character unchanged.
char32_t fold_math_alphanumeric(char32_t c);

// Greek and Cyrillic letters that look like Latin ones become those Latin letters.
char32_t fold_confusable(char32_t c);

// Digits and symbols used as letters: 0 o, 1 l, 3 e, 4 a, 5 s, 7 t, $ s, @ a.
char32_t fold_lookalike_symbol(char32_t c);

// Every folding step above in order, then trimmed of white space and lower-cased. Invalid UTF-8
// bytes read as U+FFFD.
std::u32string fold_for_comparison(std::string_view text);
std::u32string fold_for_comparison(std::u32string_view text);

// Insertions, deletions and substitutions of characters, each costing 1. Bit-parallel, so that
// even very long labels cost little.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b);
std::size_t levenshtein(std::string_view a, std::string_view b);  // over the characters of UTF-8 texts

// 1 - distance / longer length of the two folded texts; 1 when both fold to nothing.
double label_similarity(std::string_view a, std::string_view b);
double folded_similarity(std::u32string_view a, std::u32string_view b);

}  // namespace voice_act
