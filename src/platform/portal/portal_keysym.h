// The keysym that types a character through the remote-desktop portal. The desktop looks the
// keysym up in its keyboard map, which names characters by their traditional keysyms (Greek_omega,
// EuroSign) rather than the Unicode form, so xkbcommon's table is used; line breaks and tabs are
// the Return and Tab keys an entry or an editor expects.
#pragma once

#include <cstdint>

namespace platform::portal {

std::uint32_t keysym_for_typing(char32_t cp);

}  // namespace platform::portal
