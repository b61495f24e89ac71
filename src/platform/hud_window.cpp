#include "platform/hud_window.h"

#include <cmath>

namespace platform {

ScreenPoint hud_origin(const std::optional<ScreenRect>& monitor, const HudStyle& style) {
    const ScreenRect frame = monitor.value_or(ScreenRect{0, 0, 1440, 900});
    // Half pixels round up: a 141-wide panel on an even-width monitor sits one pixel right of
    // the exact centre rather than blurring across two.
    const double x = frame.x + (frame.width - style.width) * 0.5;
    return {static_cast<int>(std::lround(x)), frame.y + frame.height - style.bottom_margin - style.height};
}

}  // namespace platform
