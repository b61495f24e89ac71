// Comparisons that ignore the case of ASCII letters only, byte for byte: for protocol words,
// digests and the program's own keywords, where Unicode case folding would be wrong (it changes
// lengths and matches look-alikes).
#pragma once

#include <string>
#include <string_view>

namespace quillet::ascii {

char to_lower(char c);

// `text` with A-Z lowered and every other byte as it was.
std::string to_lower(std::string_view text);

// Same length, and every byte equal once A-Z are lowered.
bool equal_ignore_case(std::string_view a, std::string_view b);

// `text` begins with `prefix` in that sense.
bool starts_with_ignore_case(std::string_view text, std::string_view prefix);

}  // namespace quillet::ascii
