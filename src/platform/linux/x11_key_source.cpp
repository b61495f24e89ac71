// The hold key's raw events on X11: XInput 2.2 raw key events selected on the root window. Raw
// events are a copy of what the keyboard did, delivered to every client that selects them, so
// this source never grabs, consumes or alters a key (the focused window gets every key as
// before), and it works while another client grabs the keyboard. The connection is a GLib
// source on the default main context.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <glib.h>

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "platform/injected_keys.h"
#include "platform/linux/x11_connection_loss.h"
#include "platform/raw_key_source.h"

namespace platform {
namespace {

const char* TAP_CREATION_MESSAGE =
    "could not create the input event tap. This is the expected failure when no X display with XInput 2.2 "
    "can be reached: run quillet-voice inside the X session (DISPLAY set, for example DISPLAY=:0) on an X "
    "server that offers XInput 2.2, then re-run.";
const char* SOURCE_CREATION_MESSAGE = "could not create a main loop source for the input event tap";
const char* NO_MAIN_LOOP_MESSAGE = "no main loop on the current thread";
constexpr int MAX_EVENTS_PER_DISPATCH = 256;

quillet::Unexpected<KeySourceError> failure(KeySourceError::Kind kind) {
    switch (kind) {
        case KeySourceError::Kind::TapCreation: return quillet::Unexpected(KeySourceError{kind, TAP_CREATION_MESSAGE});
        case KeySourceError::Kind::SourceCreation:
            return quillet::Unexpected(KeySourceError{kind, SOURCE_CREATION_MESSAGE});
        case KeySourceError::Kind::NoMainLoop: break;
    }
    return quillet::Unexpected(KeySourceError{KeySourceError::Kind::NoMainLoop, NO_MAIN_LOOP_MESSAGE});
}

// The hold-key code of a modifier keysym; nullopt for every other key.
std::optional<int64_t> modifier_code(KeySym sym) {
    switch (sym) {
        case XK_Alt_L: return KEY_LEFT_OPTION;
        case XK_Alt_R:
        case XK_ISO_Level3_Shift: return KEY_RIGHT_OPTION;
        case XK_Super_R: return KEY_RIGHT_COMMAND;
        case XK_Super_L: return KEY_LEFT_COMMAND;
        case XK_Control_L: return KEY_LEFT_CONTROL;
        case XK_Control_R: return KEY_RIGHT_CONTROL;
        case XK_Shift_L: return KEY_LEFT_SHIFT;
        case XK_Shift_R: return KEY_RIGHT_SHIFT;
        default: return std::nullopt;
    }
}

class X11KeySource;

struct XGSource {
    GSource base;
    X11KeySource* owner;
    gpointer fd_tag;
};

class X11KeySource : public RawKeySource {
public:
    ~X11KeySource() override { disconnect(); }

    quillet::Expected<void, KeySourceError> start(RawKeySink sink) override {
        sink_ = std::move(sink);
        return connect();
    }

    quillet::Expected<void, KeySourceError> rearm() override {
        if (dpy_ && !lost_) {
            if (!select_events()) return failure(KeySourceError::Kind::TapCreation);
            return {};
        }
        return connect();
    }

    bool sees_keycode(int64_t keycode) const override { return keycode != KEY_FUNCTION; }
    std::string name() const override { return "X11"; }

    // The main loop's view of the connection.
    bool has_queued_events() const { return dpy_ && !lost_ && XEventsQueued(dpy_, QueuedAlready) > 0; }
    gboolean dispatch();

private:
    quillet::Expected<void, KeySourceError> connect();
    bool select_events();
    void seed_held_modifiers();
    void find_xtest_keyboards();
    void handle_raw(const XIRawEvent& ev);
    void connection_lost();
    void disconnect();

    static void on_io_exit(Display*, void* self) { static_cast<X11KeySource*>(self)->lost_ = true; }

    RawKeySink sink_;
    Display* dpy_ = nullptr;
    int xi_opcode_ = 0;
    bool lost_ = false;
    XGSource* source_ = nullptr;
    std::set<int64_t> held_;  // hold-key codes of the modifier keys now down
    std::set<int> xtest_keyboards_;  // device ids of the server's synthesized-key devices
};

gboolean source_prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<XGSource*>(s)->owner->has_queued_events();
}

gboolean source_check(GSource* s) {
    auto* xs = reinterpret_cast<XGSource*>(s);
    if (g_source_query_unix_fd(s, xs->fd_tag) != 0) return TRUE;
    return xs->owner->has_queued_events();
}

gboolean source_dispatch(GSource* s, GSourceFunc, gpointer) {
    return reinterpret_cast<XGSource*>(s)->owner->dispatch();
}

GSourceFuncs X_SOURCE_FUNCS = {source_prepare, source_check, source_dispatch, nullptr, nullptr, nullptr};

quillet::Expected<void, KeySourceError> X11KeySource::connect() {
    disconnect();
    GMainContext* ctx = g_main_context_default();
    if (!g_main_context_acquire(ctx)) return failure(KeySourceError::Kind::NoMainLoop);
    g_main_context_release(ctx);

    install_io_error_handler();
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return failure(KeySourceError::Kind::TapCreation);
    survive_connection_loss(dpy_, on_io_exit, this);
    lost_ = false;

    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(dpy_, "XInputExtension", &xi_opcode_, &event, &error) ||
        XIQueryVersion(dpy_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2) ||
        !select_events()) {
        disconnect();
        return failure(KeySourceError::Kind::TapCreation);
    }
    seed_held_modifiers();

    int fd = ConnectionNumber(dpy_);
    if (fd < 0) {
        disconnect();
        return failure(KeySourceError::Kind::SourceCreation);
    }
    source_ = reinterpret_cast<XGSource*>(g_source_new(&X_SOURCE_FUNCS, sizeof(XGSource)));
    source_->owner = this;
    source_->fd_tag = g_source_add_unix_fd(&source_->base, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_attach(&source_->base, ctx);
    return {};
}

bool X11KeySource::select_events() {
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    // Devices come and go with each master added or removed; the synthesized-key devices among
    // them are listed again on each change.
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> hierarchy_bits{};
    XISetMask(hierarchy_bits.data(), XI_HierarchyChanged);
    XIEventMask masks[] = {
        {XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()},
        {XIAllDevices, static_cast<int>(hierarchy_bits.size()), hierarchy_bits.data()},
    };
    if (XISelectEvents(dpy_, DefaultRootWindow(dpy_), masks, 2) != Success) return false;
    XSync(dpy_, False);
    if (lost_) return false;
    find_xtest_keyboards();
    return true;
}

// The XTEST keyboards: every master keyboard has one, named after it ("Virtual core XTEST
// keyboard"), through which all synthesized keys arrive, ours among them. The name is read from
// the device list rather than the "XTEST Device" property, because asking for a property of a
// device that has just gone raises an X error, and the process's error handler may be GDK's.
void X11KeySource::find_xtest_keyboards() {
    constexpr std::string_view SUFFIX = " XTEST keyboard";
    xtest_keyboards_.clear();
    int n = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy_, XIAllDevices, &n);
    for (int i = 0; devices && i < n; ++i) {
        std::string_view name = devices[i].name ? devices[i].name : "";
        if (devices[i].use == XISlaveKeyboard && name.ends_with(SUFFIX)) xtest_keyboards_.insert(devices[i].deviceid);
    }
    if (devices) XIFreeDeviceInfo(devices);
}

// A modifier already held when we connect still counts in the flags.
void X11KeySource::seed_held_modifiers() {
    held_.clear();
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    for (int kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8)))) continue;
        if (auto code = modifier_code(XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(kc), 0, 0))) held_.insert(*code);
    }
}

void X11KeySource::handle_raw(const XIRawEvent& ev) {
    KeySym sym = XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(ev.detail), 0, 0);
    auto code = modifier_code(sym);
    bool press = ev.evtype == XI_RawKeyPress;
    // Our own paste chord and the modifiers it released and restored: not the user's keys.
    if (xtest_keyboards_.contains(ev.sourceid) &&
        injected_key_ledger().consume({ev.detail, press}, InjectedKeyLedger::Clock::now())) {
        return;
    }
    if (!code) {
        if (press) sink_(RawKeyDown{});
        return;
    }
    // A modifier that is pressed again while down (auto-repeat) or released while up changes no
    // flag, so it is no flag change at all.
    if (press == held_.contains(*code)) return;
    if (press) held_.insert(*code);
    else held_.erase(*code);
    uint64_t flags = 0;
    for (int64_t c : held_) flags |= modifier_flag(c);
    sink_(RawFlagsChanged{*code, flags});
}

gboolean X11KeySource::dispatch() {
    install_io_error_handler();
    // A bounded batch per dispatch, so a flood of key events cannot starve the rest of the
    // main loop; what is left stays queued and makes the source ready again at once.
    for (int n = 0; n < MAX_EVENTS_PER_DISPATCH && !lost_ && XPending(dpy_) > 0; ++n) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            continue;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode_) continue;
        if (!XGetEventData(dpy_, &ev.xcookie)) continue;
        if (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease)
            handle_raw(*static_cast<XIRawEvent*>(ev.xcookie.data));
        else if (ev.xcookie.evtype == XI_HierarchyChanged)
            find_xtest_keyboards();
        XFreeEventData(dpy_, &ev.xcookie);
    }
    if (lost_) {
        connection_lost();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// The server went away or closed our connection: delivery has stopped, which the owner sees as
// the tap being disabled and answers with `rearm` (a new connection).
void X11KeySource::connection_lost() {
    disconnect();
    sink_(RawTapDisabled{});
}

void X11KeySource::disconnect() {
    if (source_) {
        g_source_destroy(&source_->base);
        g_source_unref(&source_->base);
        source_ = nullptr;
    }
    if (dpy_) {
        XCloseDisplay(dpy_);
        forget_connection(dpy_);
        dpy_ = nullptr;
    }
    held_.clear();
    xtest_keyboards_.clear();
}

}  // namespace

std::unique_ptr<RawKeySource> make_system_key_source() { return std::make_unique<X11KeySource>(); }

}  // namespace platform
