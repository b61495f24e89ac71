// Tolerant number reading for the user-editable files and version texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

// An unsigned 32-bit decimal: digits only, with an optional leading "+", no overflow.
// "-1", "abc", "" and "4294967296" are not numbers.
std::optional<uint32_t> parse_u32_decimal(std::string_view s);

}  // namespace quillet
