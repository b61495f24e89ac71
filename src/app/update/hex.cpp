#include "app/update/hex.h"

#include <sodium.h>

#include <algorithm>
#include <string>

#include "base/utf8.h"

namespace update {

UpdateResult<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    const std::string_view t = quillet::utf8::trim(text);
    // Counted in bytes: for any text that could be valid hex that is the number of characters.
    if (t.size() % 2 != 0)
        return quillet::Unexpected(UpdateError::bad_hex("odd-length hex string (" + std::to_string(t.size()) + " chars)"));
    // libsodium's pointers must not be null, and an empty vector's may be.
    if (t.empty()) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out(t.size() / 2);
    std::size_t written = 0;
    const char* end = nullptr;
    // No characters to skip: libsodium stops at the first one that is not a hex digit, and
    // anything left unread means the text was not hex.
    const int rc = sodium_hex2bin(out.data(), out.size(), t.data(), t.size(), nullptr, &written, &end);
    if (rc != 0 || end != t.data() + t.size() || written != out.size())
        return quillet::Unexpected(UpdateError::bad_hex("invalid hex character in " + debug_quoted(t)));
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
