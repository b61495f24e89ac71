// Checks a payload's Ed25519 signature (RFC 8032, pure: no pre-hash, no context) against the
// publisher's public key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/update/update_error.h"

namespace update {

struct Verifier {
    std::array<std::uint8_t, 32> public_key{};

    // The key compiled into this build (release_key.h).
    static UpdateResult<Verifier> from_compiled_in();
    // A key given as 64 hex digits; BadHexEncoding "public key: expected 32 bytes, got {n}".
    static UpdateResult<Verifier> from_hex(std::string_view hex);

    bool verify(std::span<const std::uint8_t> message, const std::array<std::uint8_t, 64>& signature) const;
};

}  // namespace update
