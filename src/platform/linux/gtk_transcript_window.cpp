// The transcript window in GTK 3, on whichever display the session uses (a native Wayland window
// on GNOME without Xwayland).
#include <gtk/gtk.h>

#include <string>

#include "platform/session_choice.h"
#include "platform/transcript_window.h"

namespace platform {

namespace {

constexpr const char* EXPLANATION =
    "The desktop did not let dictation type this text, and its clipboard is out of reach. Select it, or copy it "
    "with the button, and paste it where you want it.";

class GtkTranscriptWindow final : public TranscriptWindow {
public:
    ~GtkTranscriptWindow() override {
        if (window_ != nullptr) gtk_widget_destroy(window_);
    }

    quillet::Result<void> show(std::string_view text) override {
        if (window_ == nullptr) build();
        const std::string copy(text);
        gtk_label_set_text(GTK_LABEL(text_), copy.c_str());
        gtk_label_set_text(GTK_LABEL(copied_), "");
        gtk_widget_show_all(window_);
        return {};
    }

private:
    void build() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), TRANSCRIPT_WINDOW_TITLE);
        gtk_window_set_default_size(GTK_WINDOW(window_), 420, -1);
        // Shown while the user is typing elsewhere: it must not take the keyboard from there.
        gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
        gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
        // Closing only hides it; the next transcript shows it again.
        g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        gtk_container_set_border_width(GTK_CONTAINER(box), 12);
        GtkWidget* explanation = gtk_label_new(EXPLANATION);
        gtk_label_set_line_wrap(GTK_LABEL(explanation), TRUE);
        gtk_label_set_xalign(GTK_LABEL(explanation), 0.0f);
        text_ = gtk_label_new("");
        gtk_label_set_selectable(GTK_LABEL(text_), TRUE);
        gtk_label_set_line_wrap(GTK_LABEL(text_), TRUE);
        gtk_label_set_xalign(GTK_LABEL(text_), 0.0f);
        copied_ = gtk_label_new("");
        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* copy = gtk_button_new_with_label("Copy");
        GtkWidget* close = gtk_button_new_with_label("Close");
        g_signal_connect(copy, "clicked", G_CALLBACK(&GtkTranscriptWindow::on_copy), this);
        g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_hide), window_);
        gtk_box_pack_start(GTK_BOX(buttons), copied_, TRUE, TRUE, 0);
        gtk_box_pack_end(GTK_BOX(buttons), close, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(buttons), copy, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), explanation, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), text_, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
    }

    // The click gives this window the focus, and with it the clipboard.
    static void on_copy(GtkButton*, gpointer data) {
        auto* self = static_cast<GtkTranscriptWindow*>(data);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gtk_label_get_text(GTK_LABEL(self->text_)),
                               -1);
        gtk_label_set_text(GTK_LABEL(self->copied_), "Copied: paste it with Control+V");
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* text_ = nullptr;
    GtkWidget* copied_ = nullptr;
};

}  // namespace

quillet::Result<std::shared_ptr<TranscriptWindow>> open_transcript_window() {
    auto session = choose_session(SessionHints::from_environment());
    const bool wayland = session && *session == SessionKind::Wayland;
    // GTK opens one display per process, at its first start: where something else started it
    // already, the window goes there.
    gdk_set_allowed_backends(wayland ? "wayland,x11" : "x11");
    if (!gtk_init_check(nullptr, nullptr)) return quillet::fail("cannot open a window on this desktop");
    return std::shared_ptr<TranscriptWindow>(std::make_shared<GtkTranscriptWindow>());
}

}  // namespace platform
