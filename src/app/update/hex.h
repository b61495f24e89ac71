// Hexadecimal text to bytes, for signatures and the public key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/update/update_error.h"

namespace update {

// White space around the text is ignored; digits in either case; high nibble first.
UpdateResult<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// An appcast item's signature: exactly 64 bytes.
UpdateResult<std::array<std::uint8_t, 64>> decode_hex_fixed_64(std::string_view text);

// Exactly `want` bytes, or BadHexEncoding "{what}: expected {want} bytes, got {n}".
UpdateResult<std::vector<std::uint8_t>> decode_hex_exact(std::string_view text, std::size_t want,
                                                         std::string_view what);

}  // namespace update
