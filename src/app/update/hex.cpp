#include "app/update/hex.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"

namespace update {
namespace {

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

UpdateResult<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    const std::string_view t = quillet::utf8::trim(text);
    // Counted in bytes: for any text that could be valid hex that is the number of characters.
    if (t.size() % 2 != 0)
        return quillet::Unexpected(UpdateError::bad_hex("odd-length hex string (" + std::to_string(t.size()) + " chars)"));
    std::vector<std::uint8_t> out;
    out.reserve(t.size() / 2);
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
        const int hi = nibble(t[i]), lo = nibble(t[i + 1]);
        if (hi < 0 || lo < 0)
            return quillet::Unexpected(UpdateError::bad_hex("invalid hex character in " + debug_quoted(t)));
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

UpdateResult<std::vector<std::uint8_t>> decode_hex_exact(std::string_view text, std::size_t want,
                                                         std::string_view what) {
    auto bytes = decode_hex(text);
    if (!bytes) return bytes;
    if (bytes->size() != want)
        return quillet::Unexpected(UpdateError::bad_hex(std::string(what) + ": expected " + std::to_string(want) +
                                                        " bytes, got " + std::to_string(bytes->size())));
    return bytes;
}

UpdateResult<std::array<std::uint8_t, 64>> decode_hex_fixed_64(std::string_view text) {
    auto bytes = decode_hex_exact(text, 64, "appcast item signature");
    if (!bytes) return quillet::Unexpected(std::move(bytes).error());
    std::array<std::uint8_t, 64> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

}  // namespace update
