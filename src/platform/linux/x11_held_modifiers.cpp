/*
 * Intersects the server's snapshot of pressed keys with its modifier map, giving key codes in map
 * order, or none when the map cannot be read.
 */
#include "platform/linux/x11_held_modifiers.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace platform {

std::vector<KeyCode> held_modifier_keys(Display* display) {
    char down[32] = {};
    XQueryKeymap(display, down);
    std::vector<KeyCode> held;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return held;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        KeyCode key = map->modifiermap[i];
        // Zero entries pad the map's fixed-width rows. The snapshot has one bit per key code: code
        // 37 is byte 4, bit 5.
        if (key == 0 || !(down[key / 8] & (1 << (key % 8)))) continue;
        KeySym sym = XkbKeycodeToKeysym(display, key, 0, 0);
        if (sym == XK_Caps_Lock || sym == XK_Num_Lock || sym == XK_Shift_Lock || sym == XK_Scroll_Lock) continue;
        // A key may be listed under several modifiers; callers send one event per entry.
        if (std::find(held.begin(), held.end(), key) == held.end()) held.push_back(key);
    }
    XFreeModifiermap(map);
    return held;
}

}  // namespace platform
