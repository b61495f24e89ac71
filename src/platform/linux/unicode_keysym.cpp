/*
 * Maps one code point to a keysym by testing the key characters first, then the Latin-1 ranges.
 */
#include "platform/linux/unicode_keysym.h"

namespace platform {

namespace {

constexpr std::uint32_t KEYSYM_RETURN = 0xff0d;
constexpr std::uint32_t KEYSYM_TAB = 0xff09;
constexpr std::uint32_t KEYSYM_UNICODE_BASE = 0x01000000;

}  // namespace

std::uint32_t keysym_for(char32_t cp) {
    if (cp == U'\n' || cp == U'\r') return KEYSYM_RETURN;
    if (cp == U'\t') return KEYSYM_TAB;
    // The controls 0x7f to 0x9f fall outside both ranges; U+20AC becomes 0x010020ac.
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return static_cast<std::uint32_t>(cp);
    return KEYSYM_UNICODE_BASE + static_cast<std::uint32_t>(cp);
}

}  // namespace platform
