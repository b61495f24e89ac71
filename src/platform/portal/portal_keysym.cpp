/*
 * Maps a code point to a keysym, trying line breaks and tabs first, then xkbcommon, then plain
 * arithmetic.
 */
#include "platform/portal/portal_keysym.h"

#include <xkbcommon/xkbcommon.h>

namespace platform::portal {

namespace {

constexpr std::uint32_t UNICODE_KEYSYM_BASE = 0x01000000;

}  // namespace

std::uint32_t keysym_for_typing(char32_t cp) {
    if (cp == U'\n' || cp == U'\r') return XKB_KEY_Return;
    if (cp == U'\t') return XKB_KEY_Tab;
    const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(cp));
    // Without a keysym from xkbcommon the code point is added to the base, so U+FFFE gives
    // 0x0100FFFE.
    return sym != XKB_KEY_NoSymbol ? sym : UNICODE_KEYSYM_BASE + static_cast<std::uint32_t>(cp);
}

}  // namespace platform::portal
