/*
 * Reads a number digit by digit; a lone "+" fails as empty.
 */
#include "base/numbers.h"

namespace quillet {

std::optional<uint32_t> parse_u32_decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps v below 2^32, so the 64-bit step cannot overflow.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace quillet
