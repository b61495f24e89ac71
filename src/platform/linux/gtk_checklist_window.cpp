// The checklist as a GTK 3 window. Widgets are laid out in boxes (sizes and order as on every
// platform: 580 × 430, heading, sub-heading, three rows, Quit and the bottom right button). Each
// row is one container: the icon, a column of title, status and description, and the button, in
// that order, which is also the order assistive technology reads them in.
#include <gtk/gtk.h>

#include <string>

#include "platform/checklist_window.h"
#include "platform/main_loop.h"

namespace platform {
namespace {

// The text area between the side margins is WIDTH - 2 * MARGIN, so 580 - 52 = 528 pixels. The
// heading, the sub-heading and each row ask for that width.
constexpr int WIDTH = 580;
constexpr int HEIGHT = 430;
constexpr int MARGIN = 26;

// secondary plays no part in the markup. label() turns it into a style class once, at creation,
// and the class stays on the widget when set_label_text() later replaces the text.
struct Font {
    int points;
    bool bold;
    bool secondary;
};

// Size and weight by markup; the text itself is escaped, never interpreted. Markup labels keep
// their font when their text changes.
void set_label_text(GtkWidget* w, const std::string& text, Font font) {
    // The -1 means the text ends at its NUL. Without the escaping, a status containing & or <
    // would be invalid markup and the label would not show it.
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    // Pango's size attribute counts in 1/PANGO_SCALE of a point, and PANGO_SCALE is 1024, so the
    // 17 point icon is written as 17408.
    std::string markup = "<span size=\"" + std::to_string(font.points * PANGO_SCALE) + "\"" +
                         (font.bold ? " weight=\"bold\"" : "") + ">" + escaped + "</span>";
    g_free(escaped);
    gtk_label_set_markup(GTK_LABEL(w), markup.c_str());
}

// The returned widget carries a floating reference, which the box it is packed into takes over, so
// callers don't free it.
GtkWidget* label(const std::string& text, Font font, int width, int height) {
    GtkWidget* w = gtk_label_new(nullptr);
    set_label_text(w, text, font);
    gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(w), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(w), 1);  // wrap inside the requested width
    gtk_label_set_selectable(GTK_LABEL(w), FALSE);
    gtk_widget_set_size_request(w, width, height);
    if (font.secondary) gtk_style_context_add_class(gtk_widget_get_style_context(w), GTK_STYLE_CLASS_DIM_LABEL);
    return w;
}

constexpr Font ICON_FONT{17, true, false};
constexpr Font TITLE_FONT{14, true, false};
constexpr Font SMALL_FONT{11, false, true};

class GtkChecklistWindow;

// The data a "clicked" handler receives. The tag is looked up at the moment of the click, so
// changing it here changes what the button reports without connecting the signal again.
struct ButtonSlot {
    GtkChecklistWindow* owner = nullptr;
    GtkWidget* widget = nullptr;
    int tag = 0;
};

// Holds just the parts of a row that change after construction. The title and description are set
// once and belong to their box alone.
struct RowWidgets {
    GtkWidget* icon = nullptr;
    GtkWidget* status = nullptr;
    ButtonSlot button;
};

// The constructor builds and shows everything. After that the owner changes rows and the bottom
// right button through the show methods, while clicks and close requests come back through the two
// sinks. A close request only reports; the window goes when close() or the destructor runs.
class GtkChecklistWindow final : public ChecklistWindow {
public:
    GtkChecklistWindow(const ChecklistLayout& layout, ButtonSink on_button, CloseSink on_close)
        : on_button_(std::move(on_button)), on_close_(std::move(on_close)) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // GTK holds its own reference to a toplevel window and drops it on destroy. This extra one
        // keeps window_ a valid object until the destructor releases it.
        g_object_ref_sink(window_);
        gtk_window_set_title(GTK_WINDOW(window_), layout.window_title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), WIDTH, HEIGHT);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        // No taskbar entry, like an accessory application's window.
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
        delete_handler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

        GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(content, WIDTH, HEIGHT);
        gtk_container_add(GTK_CONTAINER(window_), content);

        GtkWidget* heading = label(layout.heading, {19, true, false}, WIDTH - 2 * MARGIN, 28);
        gtk_widget_set_margin_top(heading, 24);
        gtk_widget_set_margin_start(heading, MARGIN);
        gtk_box_pack_start(GTK_BOX(content), heading, FALSE, FALSE, 0);
        GtkWidget* sub = label(layout.subheading, {12, false, true}, WIDTH - 2 * MARGIN, 20);
        gtk_widget_set_margin_start(sub, MARGIN);
        gtk_widget_set_margin_bottom(sub, 8);
        gtk_box_pack_start(GTK_BOX(content), sub, FALSE, FALSE, 0);

        for (std::size_t i = 0; i < CHECKLIST_ROWS; ++i) {
            gtk_box_pack_start(GTK_BOX(content), build_row(i, layout.rows[i], layout.initial_rows[i]), FALSE, FALSE,
                               0);
        }

        GtkWidget* bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_margin_start(bottom, MARGIN);
        gtk_widget_set_margin_end(bottom, MARGIN);
        gtk_widget_set_margin_bottom(bottom, 18);
        gtk_widget_set_valign(bottom, GTK_ALIGN_END);
        make_button(quit_, layout.quit, 90, 32);
        make_button(bottom_right_, layout.bottom_right, 160, 32);
        gtk_box_pack_start(GTK_BOX(bottom), quit_.widget, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(bottom), bottom_right_.widget, FALSE, FALSE, 0);
        // As the expanding child, the bar receives all the height the rows leave over, and its end
        // alignment keeps it on the window's lower edge.
        gtk_box_pack_end(GTK_BOX(content), bottom, TRUE, TRUE, 0);

        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    ~GtkChecklistWindow() override {
        // Does nothing if the owner has already closed the window; the reference taken in the
        // constructor is released either way.
        close();
        g_object_unref(window_);
    }

    void show_row(std::size_t row, const RowLook& look) override {
        // After close() the row's widget pointers refer to destroyed widgets, so late updates are
        // dropped, as is a row number out of range.
        if (row >= CHECKLIST_ROWS || closed_) return;
        RowWidgets& r = rows_[row];
        set_label_text(r.icon, look.icon, ICON_FONT);
        set_label_text(r.status, look.status, SMALL_FONT);
        set_button(r.button, look.button);
    }

    void show_bottom_right(const ButtonLook& look) override {
        if (!closed_) set_button(bottom_right_, look);
    }

    void pump(std::chrono::microseconds slice) override { run_main_loop_slice(slice); }

    void close() override {
        if (closed_) return;
        closed_ = true;
        // Must come before the destroy, which removes the window's handlers itself and would leave
        // this id stale.
        g_signal_handler_disconnect(window_, delete_handler_);
        gtk_widget_destroy(window_);
        // Let the window system see it go before the process moves on.
        gdk_display_flush(gdk_display_get_default());
    }

private:
    // Fills rows_[i] as a side effect, so it has to run for a row before show_row() can update it.
    // The widths fit the 528 pixels: 26 + 330 + 150 plus two gaps of 4 make 514, and the spare 14
    // go to the text column.
    GtkWidget* build_row(std::size_t i, const RowText& text, const RowLook& look) {
        // Icon | (title, description, status) | button
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_widget_set_margin_start(row, MARGIN);
        gtk_widget_set_margin_end(row, MARGIN);
        gtk_widget_set_margin_top(row, 10);
        gtk_widget_set_size_request(row, WIDTH - 2 * MARGIN, 72);
        RowWidgets& r = rows_[i];
        r.icon = label(look.icon, ICON_FONT, 26, 24);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* title = label(text.title, TITLE_FONT, 330, 20);
        GtkWidget* description = label(text.description, SMALL_FONT, 330, 30);
        r.status = label(look.status, SMALL_FONT, 330, 16);
        make_button(r.button, look.button, 150, 30);
        // Keeps the button at its own height at the top of the row; the default alignment would
        // stretch it over the full 72 pixels.
        gtk_widget_set_valign(r.button.widget, GTK_ALIGN_START);
        // The packing order, not the order of creation, decides what stands where: title, status,
        // then description.
        gtk_box_pack_start(GTK_BOX(texts), title, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(texts), r.status, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(texts), description, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), r.icon, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
        gtk_box_pack_end(GTK_BOX(row), r.button.widget, FALSE, FALSE, 0);
        return row;
    }

    // Slots are members of this heap-allocated window, so their addresses are stable.
    void make_button(ButtonSlot& slot, const ButtonLook& look, int width, int height) {
        // Fills the slot before the signal is connected, since the handler gets the slot's address
        // and reads owner and tag from it.
        slot = {this, gtk_button_new_with_label(look.title.c_str()), look.tag};
        gtk_widget_set_size_request(slot.widget, width, height);
        gtk_widget_set_sensitive(slot.widget, look.enabled);
        g_signal_connect(slot.widget, "clicked", G_CALLBACK(on_clicked), &slot);
    }

    // Label, enabled state and tag change together, so a click reports the tag that belongs to the
    // label on display.
    void set_button(ButtonSlot& slot, const ButtonLook& look) {
        gtk_button_set_label(GTK_BUTTON(slot.widget), look.title.c_str());
        gtk_widget_set_sensitive(slot.widget, look.enabled);
        slot.tag = look.tag;
    }

    static void on_clicked(GtkButton*, gpointer data) {
        auto* slot = static_cast<ButtonSlot*>(data);
        slot->owner->on_button_(slot->tag);
    }
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkChecklistWindow*>(self)->on_close_();
        // TRUE stops GTK's default handling, which would destroy the window while the widget
        // pointers are still in use.
        return TRUE;  // the loop closes the window itself
    }

    ButtonSink on_button_;
    CloseSink on_close_;
    GtkWidget* window_ = nullptr;
    gulong delete_handler_ = 0;
    bool closed_ = false;
    RowWidgets rows_[CHECKLIST_ROWS];
    // Keeps the look given at construction; no method updates it later.
    ButtonSlot quit_;
    ButtonSlot bottom_right_;
};

}  // namespace

quillet::Result<std::unique_ptr<ChecklistWindow>> open_checklist_window(const ChecklistLayout& layout,
                                                                        ButtonSink on_button, CloseSink on_close) {
    // Has to precede gtk_init_check(), which opens the display. With the backend limited to X11, a
    // session without an X display fails there and becomes the error below.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return quillet::fail("could not open the onboarding window: cannot open the X display (is DISPLAY set?)");
    // The layout is needed only during construction, as GTK copies the strings; the sinks are
    // moved into the window and live as long as it does.
    return std::unique_ptr<ChecklistWindow>(
        std::make_unique<GtkChecklistWindow>(layout, std::move(on_button), std::move(on_close)));
}

}  // namespace platform
