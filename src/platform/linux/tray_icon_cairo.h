// Drawing the tray's fallback icons with cairo.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/tray.h"

namespace platform {

struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;

// A TRAY_ICON_SIZE square ARGB image with the shapes in black on a clear background.
CairoSurface draw_tray_icon_surface(const std::vector<IconShape>& drawing);

}  // namespace platform
