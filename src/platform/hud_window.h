// The floating panel that shows the listening and transcribing animation: a small window above
// everything else that never takes keyboard focus and lets clicks through. What it shows is
// decided elsewhere; the window only paints the picture it is given.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "base/error.h"

namespace platform {

struct HudColour {
    double red, green, blue, alpha;
    bool operator==(const HudColour&) const = default;
};

// In window pixels, origin at the top left.
struct HudRect {
    double x, y, width, height;
    bool operator==(const HudRect&) const = default;
};

inline constexpr int HUD_BARS = 20;

struct HudPicture {
    HudColour bar_colour;
    std::array<HudRect, HUD_BARS> bars;
};

// The panel's fixed look.
struct HudStyle {
    int width;
    int height;
    int bottom_margin;  // from the monitor's bottom edge to the panel's
    HudColour background;
    double corner_radius;
    double bar_corner_radius;
};

struct ScreenRect {
    int x, y, width, height;
};

struct ScreenPoint {
    int x, y;
    bool operator==(const ScreenPoint&) const = default;
};

// The panel's top-left corner: centred horizontally on the monitor, `bottom_margin` above its
// bottom edge. Without a monitor the frame is taken as (0, 0) and 1440 x 900.
ScreenPoint hud_origin(const std::optional<ScreenRect>& monitor, const HudStyle& style);

class HudWindow {
public:
    virtual ~HudWindow() = default;
    // Replaces the picture; a visible window repaints at the main loop's next pass.
    virtual void draw(const HudPicture& picture) = 0;
    // Shows the window above the others without activating it or moving keyboard focus.
    virtual void bring_to_front() = 0;
    virtual void order_out() = 0;
};

// The panel on the X display, hidden until brought to the front. Main thread only (GTK).
quillet::Result<std::unique_ptr<HudWindow>> open_hud_window(const HudStyle& style);

}  // namespace platform
