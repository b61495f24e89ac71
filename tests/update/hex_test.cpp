/*
 * Checks the hex decoder and the Ed25519 signature verifier that takes its keys as hex text. Keys,
 * messages and signatures in the vectors are hex strings, so they pass through the decoder before
 * the verifier sees them; a decoder fault would therefore show in both groups of tests. The error
 * texts are compared word for word, since they are what a caller displays. The key compiled into
 * the program is checked for its size and for refusing signatures made with other keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/update/hex.h"
#include "app/update/release_key.h"
#include "app/update/verifier.h"

namespace {

// For text already known to be valid hex: the result is dereferenced without looking for an error.
std::vector<std::uint8_t> bytes_of(const std::string& hex) { return *update::decode_hex(hex); }

TEST(UpdateHex, DecodesEitherCaseIgnoringSurroundingWhiteSpace) {
    struct Case { const char* name; const char* text; std::vector<std::uint8_t> want; };
    const Case cases[] = {
        {"empty", "", {}},
        {"lower", "00ff7a", {0x00, 0xff, 0x7a}},
        {"upper", "00FF7A", {0x00, 0xff, 0x7a}},
        {"mixed", "aB", {0xab}},
        {"surrounded by blanks", " \t0a0b\n", {0x0a, 0x0b}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = update::decode_hex(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
    }
}

// The messages reveal the order of the checks: trim, odd length, digits, then byte count. "zz00"
// is far too short for a signature, yet the bad character is what gets reported, and the quoted
// text is the trimmed one.
TEST(UpdateHex, ReportsTheFixedMessages) {
    const std::string sig127(127, 'a'), sig126(126, 'a'), sig128(128, 'A');
    struct Case { const char* name; std::string text; std::string display; };
    // 126 digits are even in number and decode well, so they fail later, as 63 bytes. "+1" also
    // has an even length; it is there because common number parsers would accept the sign.
    const Case cases[] = {
        {"127 digits", sig127, "bad hex encoding: odd-length hex string (127 chars)"},
        {"126 digits", sig126, "bad hex encoding: appcast item signature: expected 64 bytes, got 63"},
        {"odd after trimming", "  abc  ", "bad hex encoding: odd-length hex string (3 chars)"},
        {"invalid character", " zz00 ", R"(bad hex encoding: invalid hex character in "zz00")"},
        {"sign is not a digit", "+1", R"(bad hex encoding: invalid hex character in "+1")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = update::decode_hex_fixed_64(c.text);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, update::UpdateError::Kind::BadHexEncoding);
        EXPECT_EQ(got.error().display(), c.display);
    }
    auto ok = update::decode_hex_fixed_64(" " + sig128 + " ");
    ASSERT_TRUE(ok.has_value());
    // Index 63 is the last of the 64 bytes, and the digits "AA" give 0xaa.
    EXPECT_EQ((*ok)[63], 0xaa);
}

TEST(UpdateVerifier, CompiledInKeyIs32Bytes) {
    auto v = update::Verifier::from_compiled_in();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(bytes_of(update::RELEASE_PUBLIC_KEY_HEX).size(), 32u);
    // Good hex, but two bytes instead of 32: the verifier adds its own length check to the
    // decoder's.
    auto bad = update::Verifier::from_hex("00ff");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "bad hex encoding: public key: expected 32 bytes, got 2");
}

// RFC 8032 section 7.1, tests 1 to 3 (pure Ed25519).
TEST(UpdateVerifier, AcceptsTheRfc8032VectorsAndNothingElse) {
    struct Case { const char* name; const char* public_key; const char* message; const char* signature; };
    const Case cases[] = {
        {"test 1 (empty message)", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"test 2 (one byte)", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"test 3 (two bytes)", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verifier = update::Verifier::from_hex(c.public_key);
        ASSERT_TRUE(verifier.has_value());
        auto message = bytes_of(c.message);
        auto sig = update::decode_hex_fixed_64(c.signature);
        ASSERT_TRUE(sig.has_value());
        EXPECT_TRUE(verifier->verify(message, *sig));

        auto flipped_sig = *sig;
        // Changing a single bit is enough to invalidate the signature.
        flipped_sig[10] ^= 0x01;
        EXPECT_FALSE(verifier->verify(message, flipped_sig));
        auto longer = message;
        // Even an added zero byte must count as part of the message.
        longer.push_back(0);
        EXPECT_FALSE(verifier->verify(longer, *sig));
        // The same signature under the release key must not verify.
        EXPECT_FALSE(update::Verifier::from_compiled_in()->verify(message, *sig));
    }
}

}  // namespace
