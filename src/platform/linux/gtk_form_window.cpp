// The form window on GTK 3: a grid of the form's rows in a window whose events are handled on the
// calling (main) thread, either in a loop of its own (a command that only shows the window) or from
// the caller's main loop (the agent, which must go on dictating while the window is open).
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "platform/form_window.h"

namespace platform {
namespace {

constexpr int COLUMNS = 3;
constexpr int BORDER = 20;
constexpr int DEFAULT_WIDTH = 480;
// Beyond this a label (a deep dictionary path) is shortened; its tooltip keeps the whole text.
constexpr int MAX_LABEL_CHARS = 44;
// Events left to dispatch after the window is destroyed, so that it leaves the screen before
// run() returns; bounded because the caller's own sources may always have something ready.
constexpr int FLUSH_ITERATIONS = 200;

class GtkFormWindow : public FormWindow {
public:
    explicit GtkFormWindow(const FormLayout& layout) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), layout.title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        gtk_window_set_default_size(GTK_WINDOW(window_), DEFAULT_WIDTH, -1);
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
        gtk_container_set_border_width(GTK_CONTAINER(grid), BORDER);
        gtk_container_add(GTK_CONTAINER(window_), grid);

        const auto& controls = layout.controls;
        widgets_.resize(controls.size(), nullptr);
        for (std::size_t i = 0; i < controls.size(); ++i) widgets_[i] = make(controls[i]);

        // Each row's controls take the columns left to right; the last one spans to the end.
        for (std::size_t i = 0; i < controls.size();) {
            std::size_t end = i;
            while (end < controls.size() && controls[end].row == controls[i].row) ++end;
            int column = 0;
            for (std::size_t j = i; j < end; ++j) {
                int width = j + 1 == end ? std::max(1, COLUMNS - column) : 1;
                gtk_grid_attach(GTK_GRID(grid), widgets_[j], column, static_cast<int>(controls[j].row), width, 1);
                column += width;
            }
            i = end;
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (controls[i].names && *controls[i].names < widgets_.size()) {
                gtk_label_set_mnemonic_widget(GTK_LABEL(widgets_[i]), widgets_[*controls[i].names]);
            }
        }
        // Signals last, so that setting the initial values reports nothing.
        for (std::size_t i = 0; i < controls.size(); ++i) connect(controls[i].kind, i);
    }

    ~GtkFormWindow() override {
        gtk_widget_destroy(window_);
        for (int i = 0; i < FLUSH_ITERATIONS && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        if (loop_) g_main_loop_unref(loop_);
    }

    std::size_t selected(std::size_t control) const override {
        int active = gtk_combo_box_get_active(GTK_COMBO_BOX(widgets_.at(control)));
        return active < 0 ? 0 : static_cast<std::size_t>(active);
    }

    bool checked(std::size_t control) const override {
        return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets_.at(control)));
    }

    void set_checked(std::size_t control, bool checked) override {
        quiet_ = true;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widgets_.at(control)), checked);
        quiet_ = false;
    }

    void set_text(std::size_t control, const std::string& text) override {
        gtk_label_set_text(GTK_LABEL(widgets_.at(control)), text.c_str());
    }

    void show_message(const std::string& text) override {
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_),
                                                   static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                                               GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(GTK_WINDOW(window_)));
        // Not run in a loop of its own: the press that asked for it may have come in through the
        // accessibility bus, whose messages would wait behind that loop until the dialog closed.
        g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
        gtk_widget_show_all(dialog);
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        event_ = {};
        gtk_widget_hide(window_);
        if (auto closed = std::move(closed_callback_)) closed();
    }

    void run(const std::function<void(std::size_t)>& event) override {
        if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
        show(event, [loop = loop_] {
            if (g_main_loop_is_running(loop)) g_main_loop_quit(loop);
        });
        if (!closed_) g_main_loop_run(loop_);
    }

    void show(std::function<void(std::size_t)> event, std::function<void()> closed) override {
        event_ = std::move(event);
        closed_callback_ = std::move(closed);
        closed_ = false;
        gtk_widget_show_all(window_);
        present();
    }

    void present() override { gtk_window_present(GTK_WINDOW(window_)); }

private:
    static GtkWidget* make(const FormControl& c) {
        GtkWidget* w = nullptr;
        switch (c.kind) {
            case FormControl::Kind::Label:
                w = gtk_label_new(c.text.c_str());
                gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
                // A long path is shortened in the middle, where it says least.
                gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_MIDDLE);
                gtk_label_set_max_width_chars(GTK_LABEL(w), MAX_LABEL_CHARS);
                gtk_widget_set_tooltip_text(w, c.text.c_str());
                break;
            case FormControl::Kind::Choice:
                w = gtk_combo_box_text_new();
                for (const auto& item : c.items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), item.c_str());
                gtk_combo_box_set_active(GTK_COMBO_BOX(w), static_cast<int>(c.selected));
                gtk_widget_set_hexpand(w, TRUE);
                break;
            case FormControl::Kind::Check:
                w = gtk_check_button_new_with_label(c.text.c_str());
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.checked);
                break;
            case FormControl::Kind::Button:
                w = gtk_button_new_with_label(c.text.c_str());
                gtk_widget_set_halign(w, c.at_end ? GTK_ALIGN_END : GTK_ALIGN_START);
                break;
        }
        return w;
    }

    struct Slot {
        GtkFormWindow* self;
        std::size_t index;
    };

    void connect(FormControl::Kind kind, std::size_t i) {
        const char* signal = nullptr;
        switch (kind) {
            case FormControl::Kind::Label: return;
            case FormControl::Kind::Choice: signal = "changed"; break;
            case FormControl::Kind::Check: signal = "toggled"; break;
            case FormControl::Kind::Button: signal = "clicked"; break;
        }
        slots_.push_back(std::make_unique<Slot>(Slot{this, i}));
        g_signal_connect(widgets_[i], signal, G_CALLBACK(on_event), slots_.back().get());
    }

    static void on_event(GtkWidget*, gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        GtkFormWindow* self = slot->self;
        if (self->closed_ || self->quiet_ || !self->event_) return;
        // A copy: the handler may close the window, which lets go of the callback.
        auto event = self->event_;
        event(slot->index);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkFormWindow*>(data)->close();
        return TRUE;  // the window stays until the destructor, like after "Done"
    }

    GtkWidget* window_ = nullptr;
    std::vector<GtkWidget*> widgets_;
    std::vector<std::unique_ptr<Slot>> slots_;
    GMainLoop* loop_ = nullptr;
    std::function<void(std::size_t)> event_;
    std::function<void()> closed_callback_;
    bool closed_ = true;  // until shown
    bool quiet_ = false;  // the program itself is changing a control
};

}  // namespace

quillet::Result<std::unique_ptr<FormWindow>> open_form_window(const FormLayout& layout) {
    // Screen readers and test drivers know the window by the program's name.
    if (g_get_prgname() == nullptr) g_set_prgname("quillet-voice");
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return quillet::fail("cannot open the X display (is DISPLAY set?)");
    return std::unique_ptr<FormWindow>(std::make_unique<GtkFormWindow>(layout));
}

quillet::Result<void> launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib hands the child over so that nobody has to wait for it.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr,
                       &error)) {
        quillet::Error e = quillet::Error("could not start " + program.string()).caused_by(error->message);
        g_error_free(error);
        return quillet::fail(std::move(e));
    }
    return {};
}

}  // namespace platform
