/*
 * Decodes a public key from hex and checks detached signatures against it with libsodium. Both
 * factories go through from_hex, so a malformed key comes back as an error instead of a Verifier.
 */
#include "app/update/verifier.h"

#include <sodium.h>

#include <algorithm>

#include "app/update/hex.h"
#include "app/update/release_key.h"
#include "base/abort.h"

namespace update {

UpdateResult<Verifier> Verifier::from_compiled_in() { return from_hex(RELEASE_PUBLIC_KEY_HEX); }

UpdateResult<Verifier> Verifier::from_hex(std::string_view hex) {
    auto bytes = decode_hex_exact(hex, 32, "public key");
    if (!bytes) return quillet::Unexpected(std::move(bytes).error());
    Verifier v;
    // std::copy does not check the destination's size; the 32 demanded above matches public_key.
    std::copy(bytes->begin(), bytes->end(), v.public_key.begin());
    return v;
}

bool Verifier::verify(std::span<const std::uint8_t> message, const std::array<std::uint8_t, 64>& signature) const {
    // sodium_init is idempotent and thread-safe; it only fails when the library cannot run at all.
    if (sodium_init() < 0) QUILLET_ABORT("libsodium could not be initialised");
    // libsodium returns 0 for a valid signature and -1 otherwise.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace update
