// The tray's drawn icons, with cairo: one code path for the pixels tests read and the PNG files
// the tray host loads.
#include "platform/linux/tray_icon_cairo.h"

#include <cmath>

namespace platform {
namespace {

// Each call builds one path and then strokes or fills it. Both of those clear the path in cairo,
// so the next shape starts from an empty one.
void draw_shape(cairo_t* cr, const IconShape& shape) {
    switch (shape.kind) {
        case IconShape::Kind::StrokeEllipse:
        case IconShape::Kind::FillEllipse:
            // Scaling only the path (not the stroke) keeps the line width in pixels.
            cairo_save(cr);
            // A unit circle is stretched to the bounding box: x = 2 with width = 10 gives a centre
            // at 7 and a horizontal radius of 5.
            cairo_translate(cr, shape.x + shape.width / 2, shape.y + shape.height / 2);
            cairo_scale(cr, shape.width / 2, shape.height / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            break;
        case IconShape::Kind::FillRect: cairo_rectangle(cr, shape.x, shape.y, shape.width, shape.height); break;
        case IconShape::Kind::FillPolygon:
        case IconShape::Kind::StrokeLine:
            for (std::size_t i = 0; i < shape.points.size(); ++i) {
                const auto& p = shape.points[i];
                // The first point only sets the start, so an empty point list leaves no path and
                // draws nothing.
                if (i == 0) {
                    cairo_move_to(cr, p.x, p.y);
                } else {
                    cairo_line_to(cr, p.x, p.y);
                }
            }
            if (shape.kind == IconShape::Kind::FillPolygon) cairo_close_path(cr);
            break;
    }
    const bool stroke = shape.kind == IconShape::Kind::StrokeEllipse || shape.kind == IconShape::Kind::StrokeLine;
    if (stroke) {
        cairo_set_line_width(cr, shape.line_width);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
}

}  // namespace

// A new image surface starts fully transparent, so only the shapes leave alpha behind. The flush
// finishes pending drawing before a caller reads the pixels directly.
CairoSurface draw_tray_icon_surface(const std::vector<IconShape>& drawing) {
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, TRAY_ICON_SIZE, TRAY_ICON_SIZE));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const auto& shape : drawing) draw_shape(cr, shape);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

std::vector<std::uint8_t> draw_tray_icon(const std::vector<IconShape>& drawing) {
    CairoSurface surface = draw_tray_icon_surface(drawing);
    std::vector<std::uint8_t> alpha;
    // A surface that failed to allocate gives an empty vector, not a blank icon.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return alpha;
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows may be padded, so each row is found by the stride and not by width times 4.
    const int stride = cairo_image_surface_get_stride(surface.get());
    alpha.reserve(TRAY_ICON_SIZE * TRAY_ICON_SIZE);
    for (int y = 0; y < TRAY_ICON_SIZE; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        // ARGB32 pixels are native-endian 32-bit words with alpha in the top byte, so 0x80000000
        // yields 0x80 on either byte order.
        for (int x = 0; x < TRAY_ICON_SIZE; ++x) alpha.push_back(static_cast<std::uint8_t>(row[x] >> 24));
    }
    return alpha;
}

}  // namespace platform
