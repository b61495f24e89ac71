// Full Unicode case mapping of single characters. utf8proc maps one character to one, but a few
// characters change length when their case changes (ß upper-cases to SS, İ lower-cases to i and a
// combining dot); those come from the unconditional entries of Unicode's SpecialCasing table.
#pragma once

#include <string>

namespace voice_core {

// The full lower-case form of `cp` (one or more characters).
std::u32string full_lower(char32_t cp);

// The full upper-case form of `cp` (one or more characters).
std::u32string full_upper(char32_t cp);

}  // namespace voice_core
