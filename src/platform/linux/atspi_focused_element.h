// The focused element of an application, read over the AT-SPI 2 accessibility bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/focus_reader.h"

namespace platform {

// The focused element in the active window of the accessible application with this process id.
// The whole read takes at most about two seconds, whatever the application does.
FocusedElementRead read_focused_element_atspi(std::optional<std::int64_t> pid);

// The process whose accessible window is the active one, for a Wayland desktop that names no
// focused window to other programs (GNOME): the compositor activates one window at a time, and
// toolkits mirror that in the window's ACTIVE state. nullopt when no accessible window is active
// (the focus is in an application that takes no part in accessibility) or the bus cannot be read.
std::optional<std::int64_t> active_window_process_atspi();

// Whether the accessibility bus can be found and connected to, each call limited to `limit`
// (the connection's own handshake is not: run this off the main thread); why not otherwise.
bool accessibility_bus_reachable(std::chrono::milliseconds limit, std::string& why);

}  // namespace platform
