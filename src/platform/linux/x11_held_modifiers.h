// The modifier keys that are down right now. A synthesized key must not combine with the hold
// key (or anything else the user still holds), so the keys are released before and pressed again
// after. Lock keys are left out: pressing them again would toggle them.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace platform {

std::vector<KeyCode> held_modifier_keys(Display* display);

}  // namespace platform
