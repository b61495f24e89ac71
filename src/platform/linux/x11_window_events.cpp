// The active window from PropertyNotify events on the root window, through XCB on a connection of
// our own whose socket is a GLib source on the default main context (as the hold key's source
// is). XCB reports a dead server as a connection error instead of ending the process. When the
// active window changes, its properties are read on the same connection: the X server answers in
// well under a millisecond and is the server every other part of the program depends on too.
#include "platform/linux/x11_window_events.h"

#include <glib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/x11_active_window.h"

namespace platform {
namespace {

// A bounded batch per dispatch, so a flood of property changes cannot starve the main loop.
constexpr int MAX_EVENTS_PER_DISPATCH = 256;

class XcbWindowEvents;

struct XcbSource {
    GSource base;
    XcbWindowEvents* owner;
    gpointer fd_tag;
};

class XcbWindowEvents final : public X11WindowEvents {
public:
    ~XcbWindowEvents() override { stop(); }

    void start(FocusEventSink sink) override {
        sink_ = std::move(sink);
        std::string why;
        if (!connect(why)) {
            stop();
            sink_(FocusEventsLive{FocusEventsLive::Kind::Windows, false, why});
            return;
        }
        sink_(FocusEventsLive{FocusEventsLive::Kind::Windows, true, {}});
        announce();
    }

    void catch_up() override {
        if (c_ == nullptr) return;
        // Events the server sent before this reply are in our queue once the reply is in.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        drain();
    }

    bool has_more() const { return more_; }
    gboolean dispatch() {
        drain();
        return c_ != nullptr ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

private:
    bool connect(std::string& why) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            why = "DISPLAY is not set, so there is no X display to follow";
            return false;
        }
        display_ = display;
        int screen_number = 0;
        c_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(c_)) {
            why = "cannot connect to the X display " + display_;
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) {
            why = "the X display " + display_ + " has no such screen";
            return false;
        }
        root_ = screens.data->root;
        const char* name = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        if (atom != nullptr) active_atom_ = atom->atom;
        std::free(atom);
        // Other clients select on the root window too; adding our mask leaves theirs alone.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_generic_error_t* error =
            xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        if (error != nullptr || active_atom_ == XCB_ATOM_NONE) {
            std::free(error);
            why = "cannot follow the active window of the X display " + display_;
            return false;
        }
        source_ = reinterpret_cast<XcbSource*>(g_source_new(&FUNCS, sizeof(XcbSource)));
        source_->owner = this;
        source_->fd_tag = g_source_add_unix_fd(&source_->base, xcb_get_file_descriptor(c_),
                                               static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_attach(&source_->base, g_main_context_default());
        return true;
    }

    void announce() {
        ActiveWindowRead read = read_active_window(c_, root_, display_.c_str());
        if (lost()) return;
        sink_(ActiveWindowChanged{read.window, std::move(read.front)});
    }

    void drain() {
        if (c_ == nullptr) return;
        bool changed = false;
        int n = 0;
        more_ = false;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                if (p->window == root_ && p->atom == active_atom_) changed = true;
            }
            std::free(ev);
            if (++n >= MAX_EVENTS_PER_DISPATCH) {
                more_ = true;
                break;
            }
        }
        if (lost()) return;
        // Several changes in one batch: only the window active now matters. Reading it may queue
        // further events inside XCB, where the socket cannot signal them: look again next time.
        if (changed) {
            announce();
            more_ = true;
        }
    }

    bool lost() {
        if (c_ == nullptr || !xcb_connection_has_error(c_)) return c_ == nullptr;
        stop();
        sink_(FocusEventsLive{FocusEventsLive::Kind::Windows, false,
                              "the X display " + display_ + " closed the connection"});
        return true;
    }

    void stop() {
        if (source_ != nullptr) {
            g_source_destroy(&source_->base);
            g_source_unref(&source_->base);
            source_ = nullptr;
        }
        if (c_ != nullptr) {
            xcb_disconnect(c_);
            c_ = nullptr;
        }
    }

    static gboolean prepare(GSource* s, gint* timeout) {
        *timeout = -1;
        return reinterpret_cast<XcbSource*>(s)->owner->has_more();
    }
    static gboolean check(GSource* s) {
        auto* xs = reinterpret_cast<XcbSource*>(s);
        return g_source_query_unix_fd(s, xs->fd_tag) != 0 || xs->owner->has_more();
    }
    static gboolean dispatch_source(GSource* s, GSourceFunc, gpointer) {
        return reinterpret_cast<XcbSource*>(s)->owner->dispatch();
    }
    static inline GSourceFuncs FUNCS = {prepare, check, dispatch_source, nullptr, nullptr, nullptr};

    FocusEventSink sink_;
    std::string display_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t active_atom_ = XCB_ATOM_NONE;
    XcbSource* source_ = nullptr;
    bool more_ = false;
};

}  // namespace

std::unique_ptr<X11WindowEvents> make_x11_window_events() { return std::make_unique<XcbWindowEvents>(); }

}  // namespace platform
