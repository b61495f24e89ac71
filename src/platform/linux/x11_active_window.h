// Which window is in front (_NET_ACTIVE_WINDOW) and what it says about its application.
#pragma once

#include "platform/focus_reader.h"

namespace platform {

// The active window's WM_CLASS, _NET_WM_PID and _NET_WM_NAME (else WM_NAME); blocks while the X
// server does not answer.
FrontmostRead read_active_window();

}  // namespace platform
