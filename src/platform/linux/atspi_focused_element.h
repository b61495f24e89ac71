// The focused element of an application, read over the AT-SPI 2 accessibility bus.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/focus_reader.h"

namespace platform {

// The focused element in the active window of the accessible application with this process id.
// The whole read takes at most about two seconds, whatever the application does.
FocusedElementRead read_focused_element_atspi(std::optional<std::int64_t> pid);

}  // namespace platform
