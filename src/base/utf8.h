// Small UTF-8 helpers over utf8proc, shared by every module that handles user text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::utf8 {

bool is_valid(std::string_view s);

// Code points of `s`; invalid bytes become U+FFFD so that arbitrary input never fails.
std::vector<char32_t> decode(std::string_view s);
std::string encode(char32_t cp);
std::string encode(const std::vector<char32_t>& cps);

// Number of code points (Unicode scalar values), invalid bytes counted as one each.
std::size_t length(std::string_view s);

// Full Unicode lower-casing (one code point to one, as utf8proc maps it).
std::string to_lower(std::string_view s);
char32_t to_lower(char32_t cp);

bool is_alphanumeric(char32_t cp);  // any letter or numeric category
bool is_whitespace(char32_t cp);    // White_Space property
std::string_view trim(std::string_view s);  // strips Unicode white space at both ends
// The runs of non-white-space characters, in order (Unicode White_Space separates).
std::vector<std::string> split_whitespace(std::string_view s);
// Those runs joined by single spaces: no white space at either end, none doubled, every kind
// (tabs, line breaks, no-break spaces) turned into a plain space.
std::string collapse_whitespace(std::string_view s);

}  // namespace quillet::utf8
