// Which window is in front (_NET_ACTIVE_WINDOW) and what it says about its application.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "platform/focus_reader.h"

namespace platform {

// The active window's WM_CLASS, _NET_WM_PID and _NET_WM_NAME (else WM_NAME), on a connection of
// its own; blocks while the X server does not answer.
FrontmostRead read_active_window();

struct ActiveWindowRead {
    std::uint32_t window = 0;  // XCB_WINDOW_NONE when none is active
    FrontmostRead front;
};

// The same on an open connection whose screen has this root window; `display` names it in
// messages.
ActiveWindowRead read_active_window(xcb_connection_t* c, xcb_window_t root, const char* display);

}  // namespace platform
