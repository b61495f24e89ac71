// The X keysym that types a character. X names every Unicode character: Latin-1 by its own
// value, everything else as 0x01000000 plus the code point. Line breaks and tabs are the Return
// and Tab keys, so that an entry or an editor sees the key it expects rather than a raw control
// character.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t keysym_for(char32_t cp);

}  // namespace platform
