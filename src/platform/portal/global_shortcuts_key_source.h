// The hold key through the desktop's GlobalShortcuts portal, for Wayland desktops that let no
// client see the keyboard (GNOME 48 and later, KDE Plasma 5.27 and later). The desktop owns the
// key: we ask it for one "push to talk" shortcut, it says when the shortcut goes down (Activated)
// and up (Deactivated), and the user can change the trigger in the desktop's settings. The portal
// cannot bind a modifier on its own, so the trigger we suggest is a chord.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/raw_key_source.h"

namespace platform::portal {

inline constexpr const char* PUSH_TO_TALK_SHORTCUT = "push-to-talk";
inline constexpr const char* PUSH_TO_TALK_DESCRIPTION = "Push to talk (hold while speaking)";
// In the portal's trigger notation; only a suggestion the desktop may show or change.
inline constexpr const char* PUSH_TO_TALK_TRIGGER = "CTRL+ALT+space";
// How many times in a row a session the desktop ended is opened again before giving up; a press
// of the shortcut resets the count.
inline constexpr int MAX_SESSION_RESTARTS = 5;

// A source whose shortcut going down and up arrives as the modifier `keycode` (with `flags`)
// going down and up, so the hold key's state machine works unchanged; repeats while held are
// dropped. A session the desktop ends is reported as RawTapDisabled (which cancels a hold in
// progress); `rearm` opens a new one. `start` fails with a message that says what to do instead
// when the portal has no global shortcuts. Events arrive on the default main context.
std::unique_ptr<RawKeySource> make_global_shortcuts_key_source(int64_t keycode, uint64_t flags);

}  // namespace platform::portal
