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

// Whether the accessibility bus can be found and connected to, each call limited to `limit`
// (the connection's own handshake is not: run this off the main thread); why not otherwise.
bool accessibility_bus_reachable(std::chrono::milliseconds limit, std::string& why);

}  // namespace platform
