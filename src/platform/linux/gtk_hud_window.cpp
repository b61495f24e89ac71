// The HUD panel as a GTK popup: an override-redirect window, so no window manager decorates,
// focuses or moves it, with every focus hint off as well, an empty input shape so clicks fall
// through to whatever is beneath, and an RGBA visual for the translucent rounded background.
// Without a compositing manager (or an RGBA visual) translucency cannot show: the panel is then
// opaque, and its rounded corners are cut out with a window shape instead.
// On Wayland, where a client cannot place its windows, the panel is a layer-shell overlay surface
// anchored to the bottom edge that never takes keyboard input; a compositor without layer-shell
// gets no panel.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/hud_window.h"
#include "platform/session_choice.h"

namespace platform {
namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The rounded rectangle as whole pixels, one run per row (a window shape has no partial pixels).
cairo_region_t* rounded_region(int w, int h, double r) {
    cairo_region_t* region = cairo_region_create();
    for (int y = 0; y < h; ++y) {
        const double from_edge = std::min(y, h - 1 - y) + 0.5;  // row centre to the nearer edge
        int inset = 0;
        if (from_edge < r) inset = static_cast<int>(std::lround(r - std::sqrt(r * r - (r - from_edge) * (r - from_edge))));
        const cairo_rectangle_int_t row{inset, y, w - 2 * inset, 1};
        cairo_region_union_rectangle(region, &row);
    }
    return region;
}

std::optional<ScreenRect> primary_monitor(GdkDisplay* display) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    return ScreenRect{r.x, r.y, r.width, r.height};
}

class GtkHudWindow final : public HudWindow {
public:
    GtkHudWindow(const HudStyle& style, bool layer_surface) : style_(style) {
        window_ = gtk_window_new(layer_surface ? GTK_WINDOW_TOPLEVEL : GTK_WINDOW_POPUP);
        g_object_ref_sink(window_);
        GtkWindow* w = GTK_WINDOW(window_);
        if (layer_surface) become_layer_surface(w, style);
        gtk_window_set_title(w, "quillet-voice");
        gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
        gtk_window_set_decorated(w, FALSE);
        gtk_window_set_accept_focus(w, FALSE);
        gtk_window_set_focus_on_map(w, FALSE);
        gtk_window_set_keep_above(w, TRUE);
        gtk_window_set_skip_taskbar_hint(w, TRUE);
        gtk_window_set_skip_pager_hint(w, TRUE);
        gtk_window_set_resizable(w, FALSE);
        gtk_widget_set_size_request(window_, style.width, style.height);
        gtk_widget_set_app_paintable(window_, TRUE);
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(window_, rgba);
            translucent_ = gdk_screen_is_composited(screen);
        }
        g_signal_connect(window_, "draw", G_CALLBACK(&GtkHudWindow::on_draw), this);
        gtk_widget_realize(window_);
        // An empty input region: pointer events go to the windows beneath.
        cairo_region_t* nothing = cairo_region_create();
        gtk_widget_input_shape_combine_region(window_, nothing);
        cairo_region_destroy(nothing);
        if (!translucent_) {
            cairo_region_t* shape = rounded_region(style.width, style.height, style.corner_radius);
            gtk_widget_shape_combine_region(window_, shape);
            cairo_region_destroy(shape);
        }
        if (layer_surface) return;  // the compositor places it from the anchor and margin
        const ScreenPoint at = hud_origin(primary_monitor(gtk_widget_get_display(window_)), style);
        gtk_window_move(w, at.x, at.y);
    }

    ~GtkHudWindow() override {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    GtkHudWindow(const GtkHudWindow&) = delete;
    GtkHudWindow& operator=(const GtkHudWindow&) = delete;

    void draw(const HudPicture& picture) override {
        picture_ = picture;
        if (gtk_widget_get_visible(window_)) gtk_widget_queue_draw(window_);
    }

    void bring_to_front() override {
        if (!gtk_widget_get_visible(window_)) gtk_widget_show(window_);
        // Mapped windows may have been covered since; raising never touches keyboard focus.
        if (GdkWindow* g = gtk_widget_get_window(window_)) gdk_window_raise(g);
    }

    void order_out() override { gtk_widget_hide(window_); }

private:
    // Above every window, full screen ones included; bottom centre (anchored to the bottom edge
    // alone, so centred horizontally); never given the keyboard.
    static void become_layer_surface(GtkWindow* w, const HudStyle& style) {
        gtk_layer_init_for_window(w);
        gtk_layer_set_namespace(w, "quillet-voice-hud");
        gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_BOTTOM, TRUE);
        gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_BOTTOM, style.bottom_margin);
        gtk_layer_set_keyboard_interactivity(w, FALSE);
        // Other surfaces keep their place: the panel reserves no space.
        gtk_layer_set_exclusive_zone(w, -1);
    }

    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
        static_cast<GtkHudWindow*>(data)->paint(cr);
        return TRUE;
    }

    void paint(cairo_t* cr) const {
        const HudColour& bg = style_.background;
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (translucent_) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_paint(cr);
            rounded_rect(cr, 0, 0, style_.width, style_.height, style_.corner_radius);
            cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
            cairo_fill(cr);
        } else {
            // The shape cuts the corners; nothing shows through the rest.
            cairo_set_source_rgb(cr, bg.red, bg.green, bg.blue);
            cairo_paint(cr);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (!picture_) return;
        const HudColour& c = picture_->bar_colour;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        for (const HudRect& bar : picture_->bars) {
            rounded_rect(cr, bar.x, bar.y, bar.width, bar.height, style_.bar_corner_radius);
        }
        cairo_fill(cr);
    }

    HudStyle style_;
    GtkWidget* window_ = nullptr;
    bool translucent_ = false;
    std::optional<HudPicture> picture_;
};

}  // namespace

quillet::Result<std::unique_ptr<HudWindow>> open_hud_window(const HudStyle& style) {
    auto session = choose_session(SessionHints::from_environment());
    const bool wayland = session && *session == SessionKind::Wayland;
    // GTK opens one display per process, at its first start: where something else started it
    // already (on X11 or Xwayland), the panel goes there.
    gdk_set_allowed_backends(wayland ? "wayland" : "x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        return quillet::fail(wayland ? "cannot connect GTK to the Wayland compositor"
                                     : "cannot open the X display (is DISPLAY set?)");
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
        if (!gtk_layer_is_supported())
            return quillet::fail("the compositor offers no layer-shell, so there is no panel on this desktop");
        return std::unique_ptr<HudWindow>(std::make_unique<GtkHudWindow>(style, true));
    }
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return quillet::fail("the display is not an X11 display");
    return std::unique_ptr<HudWindow>(std::make_unique<GtkHudWindow>(style, false));
}

}  // namespace platform
