// The desktop's focus reader. The active window comes from the X server through XCB: each read
// opens its own connection, errors come back as values, and a dead server is a failed read, never
// an exit of the process (Xlib's default handlers would exit). The focused element comes from the
// AT-SPI 2 accessibility bus through GDBus on a private connection per read: libatspi keeps one
// process-wide bus connection that GTK's own accessibility bridge shares and dispatches on the
// main thread, so it cannot be used from the reader threads; GDBus is thread-safe and bounds
// every call with a timeout. libatspi is used only for the role names.
#include <atspi/atspi.h>
#include <gio/gio.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/focus_reader.h"

namespace platform {

namespace {

// ---- X11 ---------------------------------------------------------------------------------------

// Names longer than this are cut: a window may declare a property of any size.
constexpr std::uint32_t MAX_NAME_BYTES = 4096;
constexpr std::uint32_t MAX_CLASS_BYTES = 1024;

struct XcbConnection {
    xcb_connection_t* c = nullptr;
    explicit XcbConnection(xcb_connection_t* conn) : c(conn) {}
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;
    ~XcbConnection() {
        if (c != nullptr) xcb_disconnect(c);
    }
};

template <class Reply>
struct Freed {
    Reply* p = nullptr;
    explicit Freed(Reply* r) : p(r) {}
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    ~Freed() { std::free(p); }
    Reply* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

xcb_atom_t intern(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    Freed<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(c, cookie, nullptr)};
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_intern_atom_cookie_t ask_atom(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
}

xcb_get_property_cookie_t ask_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                       std::uint32_t max_bytes) {
    return xcb_get_property(c, 0, w, prop, type, 0, (max_bytes + 3) / 4);
}

// The property's bytes when it exists with the expected type and format.
std::optional<std::string> property_bytes(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_atom_t type,
                                          std::uint8_t format, bool* window_gone = nullptr) {
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(c, cookie, &error)};
    if (error != nullptr) {
        if (window_gone != nullptr && error->error_code == XCB_WINDOW) *window_gone = true;
        std::free(error);
        return std::nullopt;
    }
    if (!r || r->type != type || r->format != format) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.p));
    const int len = xcb_get_property_value_length(r.p);
    if (len <= 0) return std::string();
    return std::string(data, data + len);
}

// Valid UTF-8 for the rest of the program: invalid bytes become U+FFFD, a NUL ends the text.
std::string valid_utf8(const std::string& bytes) {
    std::string s = bytes.substr(0, bytes.find('\0'));
    gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// WM_NAME of type STRING is Latin-1.
std::string latin1_to_utf8(const std::string& bytes) {
    std::string out;
    for (char ch : bytes.substr(0, bytes.find('\0'))) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> non_empty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

std::string closed(const char* display) { return std::string("the X display ") + display + " closed the connection"; }

FrontmostRead read_active_window() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return {std::nullopt, "DISPLAY is not set, so there is no X display to read"};
    }
    int screen_number = 0;
    XcbConnection x{xcb_connect(nullptr, &screen_number)};
    if (xcb_connection_has_error(x.c)) return {std::nullopt, std::string("cannot connect to the X display ") + display};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.c));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return {std::nullopt, std::string("the X display ") + display + " has no such screen"};
    const xcb_window_t root = screens.data->root;

    auto active_cookie = ask_atom(x.c, "_NET_ACTIVE_WINDOW");
    auto pid_cookie = ask_atom(x.c, "_NET_WM_PID");
    auto name_cookie = ask_atom(x.c, "_NET_WM_NAME");
    auto utf8_cookie = ask_atom(x.c, "UTF8_STRING");
    const xcb_atom_t active_atom = intern(x.c, active_cookie);
    const xcb_atom_t pid_atom = intern(x.c, pid_cookie);
    const xcb_atom_t name_atom = intern(x.c, name_cookie);
    const xcb_atom_t utf8_atom = intern(x.c, utf8_cookie);

    const auto active = property_bytes(x.c, ask_property(x.c, root, active_atom, XCB_ATOM_WINDOW, 4),
                                       XCB_ATOM_WINDOW, 32);
    if (xcb_connection_has_error(x.c)) return {std::nullopt, closed(display)};
    if (!active || active->size() < 4) return {};
    xcb_window_t window = 0;
    std::memcpy(&window, active->data(), sizeof window);
    if (window == XCB_WINDOW_NONE) return {};

    // All four requests go out before the first answer is read.
    auto class_cookie = ask_property(x.c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, MAX_CLASS_BYTES);
    auto wm_pid_cookie = ask_property(x.c, window, pid_atom, XCB_ATOM_CARDINAL, 4);
    auto net_name_cookie = ask_property(x.c, window, name_atom, utf8_atom, MAX_NAME_BYTES);
    auto wm_name_cookie = ask_property(x.c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, MAX_NAME_BYTES);
    bool gone = false;
    const auto wm_class = property_bytes(x.c, class_cookie, XCB_ATOM_STRING, 8, &gone);
    const auto wm_pid = property_bytes(x.c, wm_pid_cookie, XCB_ATOM_CARDINAL, 32, &gone);
    const auto net_name = property_bytes(x.c, net_name_cookie, utf8_atom, 8, &gone);
    const auto wm_name = property_bytes(x.c, wm_name_cookie, XCB_ATOM_STRING, 8, &gone);
    if (xcb_connection_has_error(x.c)) return {std::nullopt, closed(display)};
    if (gone) return {std::nullopt, "the active window (_NET_ACTIVE_WINDOW) closed while it was being read"};

    FrontmostApp app;
    if (wm_class) {
        // Two NUL-terminated strings: the instance name, then the class name.
        const std::string& v = *wm_class;
        const std::size_t end_instance = v.find('\0');
        app.app_instance = non_empty(valid_utf8(v.substr(0, end_instance)));
        if (end_instance != std::string::npos) app.app_class = non_empty(valid_utf8(v.substr(end_instance + 1)));
    }
    if (wm_pid && wm_pid->size() >= 4) {
        std::uint32_t pid = 0;
        std::memcpy(&pid, wm_pid->data(), sizeof pid);
        if (pid > 0) app.pid = pid;
    }
    if (net_name) {
        app.name = non_empty(valid_utf8(*net_name));
    } else if (wm_name) {
        app.name = non_empty(latin1_to_utf8(*wm_name));
    }
    return {app, {}};
}

// ---- AT-SPI ------------------------------------------------------------------------------------

// The caller abandons a read after its own timeout; these only bound how long an abandoned read
// keeps its thread and connection: each call, and the whole read.
constexpr long long CALL_TIMEOUT_MS = 1000;
constexpr std::chrono::milliseconds READ_BUDGET{2000};
// Objects visited when an application cannot search its tree itself.
constexpr int MAX_WALK = 500;
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";
constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";

struct GObjectRef {
    GDBusConnection* p = nullptr;
    explicit GObjectRef(GDBusConnection* c) : p(c) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() {
        if (p != nullptr) {
            g_dbus_connection_close_sync(p, nullptr, nullptr);
            g_object_unref(p);
        }
    }
};

struct Variant {
    GVariant* v = nullptr;
    explicit Variant(GVariant* value) : v(value) {}
    Variant(Variant&& o) noexcept : v(std::exchange(o.v, nullptr)) {}
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() {
        if (v != nullptr) g_variant_unref(v);
    }
    explicit operator bool() const { return v != nullptr; }
};

using Clock = std::chrono::steady_clock;

// A connection, and the time by which the whole read must be done.
struct Link {
    GDBusConnection* conn = nullptr;
    Clock::time_point deadline;
};

// A failed call, in the shape FocusFailure wants.
struct CallError {
    bool timed_out = false;
    bool unknown_method = false;
    std::string text;
};

struct ObjectRef {
    std::string bus_name;
    std::string path;
};

std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

Variant call(const Link& bus, const std::string& dest, const std::string& path, const char* iface,
             const char* method, GVariant* args, const char* reply_type, CallError& err) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bus.deadline - Clock::now()).count();
    if (left <= 0) {
        if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
        err.timed_out = true;
        err.text = "the accessibility read ran out of time";
        return Variant{nullptr};
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus.conn, dest.c_str(), path.c_str(), iface, method, args,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(std::min<long long>(left, CALL_TIMEOUT_MS)),
                                                  nullptr, &error);
    if (reply == nullptr) {
        err.timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        err.unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
        err.text = take_error(error);
    }
    return Variant{reply};
}

GDBusConnection* connect_bus(const std::string& address, std::string& why) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) why = take_error(error);
    return bus;
}

// The session bus's address without starting one: a process outside the session must not
// autolaunch a second bus, whose accessibility bus would see none of the user's applications.
std::optional<std::string> session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && *a != '\0') return std::string(a);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::error_code ec;
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

// A private connection to the accessibility bus, or why there is none.
GDBusConnection* open_accessibility_bus(Clock::time_point deadline, std::string& why) {
    std::string address;
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a != nullptr && *a != '\0') {
        address = a;
    } else {
        const auto session_address = session_bus_address();
        if (!session_address) {
            why = "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
            return nullptr;
        }
        GObjectRef session{connect_bus(*session_address, why)};
        if (session.p == nullptr) {
            why = "cannot connect to the D-Bus session bus: " + why;
            return nullptr;
        }
        CallError err;
        Variant reply = call(Link{session.p, deadline}, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                             nullptr, "(s)", err);
        if (!reply) {
            why = "the session bus offers no accessibility bus (org.a11y.Bus): " + err.text;
            return nullptr;
        }
        const gchar* s = nullptr;
        g_variant_get(reply.v, "(&s)", &s);
        address = s;
    }
    GDBusConnection* bus = connect_bus(address, why);
    if (bus == nullptr) why = "cannot connect to the accessibility bus: " + why;
    return bus;
}

std::vector<ObjectRef> object_list(GVariant* reply) {
    std::vector<ObjectRef> out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(so))", &iter);
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) out.push_back({name, path});
    g_variant_iter_free(iter);
    return out;
}

std::optional<std::vector<ObjectRef>> children(const Link& bus, const ObjectRef& obj, CallError& err) {
    Variant reply = call(bus, obj.bus_name, obj.path, ACCESSIBLE, "GetChildren", nullptr, "(a(so))", err);
    if (!reply) return std::nullopt;
    return object_list(reply.v);
}

// The state set: bit n of the 64 is AtspiStateType n.
std::optional<std::uint64_t> states(const Link& bus, const ObjectRef& obj, CallError& err) {
    Variant reply = call(bus, obj.bus_name, obj.path, ACCESSIBLE, "GetState", nullptr, "(au)", err);
    if (!reply) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.v, "(au)", &iter);
    std::uint64_t bits = 0;
    guint32 word = 0;
    for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) bits |= std::uint64_t{word} << (32 * i);
    g_variant_iter_free(iter);
    return bits;
}

bool has_state(std::uint64_t bits, AtspiStateType state) { return (bits >> static_cast<int>(state)) & 1U; }

std::optional<std::int64_t> process_of(const Link& bus, const std::string& bus_name) {
    CallError err;
    Variant reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), "(u)", err);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.v, "(u)", &pid);
    return pid;
}

// The focused object below `window`, asked of the application in one call when it supports
// searching (GTK, Firefox, Chromium do), else found by a bounded walk.
std::optional<ObjectRef> focused_below(const Link& bus, const ObjectRef& window, CallError& err) {
    GVariantBuilder state_bits;
    g_variant_builder_init(&state_bits, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&state_bits, "i", static_cast<gint32>(1U << ATSPI_STATE_FOCUSED));
    g_variant_builder_add(&state_bits, "i", 0);
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &state_bits, static_cast<gint32>(ATSPI_Collection_MATCH_ALL),
                                   nullptr, static_cast<gint32>(ATSPI_Collection_MATCH_ALL), nullptr,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), nullptr,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), FALSE);
    Variant reply = call(bus, window.bus_name, window.path, "org.a11y.atspi.Collection", "GetMatches",
                         g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule,
                                       static_cast<guint32>(ATSPI_Collection_SORT_ORDER_CANONICAL), 1, TRUE),
                         "(a(so))", err);
    if (reply) {
        auto found = object_list(reply.v);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    if (!err.unknown_method) return std::nullopt;
    err = {};
    std::vector<ObjectRef> stack{window};
    for (int visited = 0; !stack.empty() && visited < MAX_WALK; ++visited) {
        ObjectRef obj = std::move(stack.back());
        stack.pop_back();
        const auto bits = states(bus, obj, err);
        if (!bits) return std::nullopt;
        if (has_state(*bits, ATSPI_STATE_FOCUSED)) return obj;
        // Hidden subtrees cannot hold the focus. GTK 4 leaves SHOWING off its containers, so
        // either state counts as shown.
        const bool shown = has_state(*bits, ATSPI_STATE_SHOWING) || has_state(*bits, ATSPI_STATE_VISIBLE);
        if (!shown && obj.path != window.path) continue;
        auto kids = children(bus, obj, err);
        if (!kids) return std::nullopt;
        for (auto it = kids->rbegin(); it != kids->rend(); ++it) stack.push_back(std::move(*it));
    }
    return std::nullopt;
}

std::optional<std::string> string_property(const Link& bus, const ObjectRef& obj, const char* name) {
    CallError err;
    Variant reply = call(bus, obj.bus_name, obj.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", ACCESSIBLE, name), "(v)", err);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply.v, "(v)", &value);
    std::optional<std::string> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = valid_utf8(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    return out;
}

RawElement element_attributes(const Link& bus, const ObjectRef& obj, std::uint64_t state_bits) {
    RawElement e;
    e.api = AccessibilityApi::AtSpi;
    CallError err;
    if (Variant reply = call(bus, obj.bus_name, obj.path, ACCESSIBLE, "GetRole", nullptr, "(u)", err)) {
        guint32 role = 0;
        g_variant_get(reply.v, "(u)", &role);
        if (role < ATSPI_ROLE_LAST_DEFINED) {
            gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
            if (name != nullptr) e.role = name;
            g_free(name);
        }
    }
    e.title = string_property(bus, obj, "Name");
    e.description = string_property(bus, obj, "Description");
    e.value_settable = has_state(state_bits, ATSPI_STATE_EDITABLE);
    e.enabled = has_state(state_bits, ATSPI_STATE_ENABLED) || has_state(state_bits, ATSPI_STATE_SENSITIVE);
    if (Variant reply = call(bus, obj.bus_name, obj.path, "org.a11y.atspi.Component", "GetExtents",
                             g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)), "((iiii))", err)) {
        gint32 x = 0, y = 0, w = 0, h = 0;
        g_variant_get(reply.v, "((iiii))", &x, &y, &w, &h);
        e.position = Point{static_cast<double>(x), static_cast<double>(y)};
        e.size = Size{static_cast<double>(w), static_cast<double>(h)};
    }
    return e;
}

FocusedElementRead failed(FocusFailure::Kind kind, std::string text = {}) {
    FocusedElementRead r;
    r.api = AccessibilityApi::AtSpi;
    r.failure.kind = kind;
    r.failure.text = std::move(text);
    return r;
}

FocusedElementRead call_failed(const CallError& err) {
    if (err.timed_out) return failed(FocusFailure::Kind::TimedOut);
    return failed(FocusFailure::Kind::Message, "AT-SPI error: " + err.text);
}

FocusedElementRead read_focused(std::optional<std::int64_t> pid) {
    if (!pid) {
        return failed(FocusFailure::Kind::Message,
                      "the active window does not name its process (_NET_WM_PID), so its accessible application "
                      "cannot be found");
    }
    const Clock::time_point deadline = Clock::now() + READ_BUDGET;
    std::string why;
    GObjectRef connection{open_accessibility_bus(deadline, why)};
    if (connection.p == nullptr) return failed(FocusFailure::Kind::Message, "no accessibility bus (AT-SPI): " + why);
    const Link bus{connection.p, deadline};

    CallError err;
    auto apps = children(bus, {REGISTRY, ROOT_PATH}, err);
    if (!apps) return call_failed(err);
    std::optional<ObjectRef> app;
    for (const auto& a : *apps) {
        if (process_of(bus, a.bus_name) == pid) {
            app = a;
            break;
        }
    }
    // An application that takes no part in accessibility is simply not on the bus.
    if (!app) return failed(FocusFailure::Kind::NoFocusedElement);

    auto windows = children(bus, *app, err);
    if (!windows) return call_failed(err);
    for (const auto& window : *windows) {
        const auto bits = states(bus, window, err);
        if (!bits) return call_failed(err);
        if (!has_state(*bits, ATSPI_STATE_ACTIVE)) continue;
        const auto focused = focused_below(bus, window, err);
        if (!focused) {
            if (!err.text.empty()) return call_failed(err);
            continue;
        }
        const auto focused_bits = states(bus, *focused, err);
        if (!focused_bits) return call_failed(err);
        FocusedElementRead r;
        r.element = element_attributes(bus, *focused, *focused_bits);
        return r;
    }
    return failed(FocusFailure::Kind::NoFocusedElement);
}

class LinuxFocusReader final : public FocusReader {
public:
    FrontmostRead read_frontmost() override { return read_active_window(); }
    FocusedElementRead read_focused_element(std::optional<std::int64_t> pid) override { return read_focused(pid); }
};

}  // namespace

std::shared_ptr<FocusReader> make_focus_reader() { return std::make_shared<LinuxFocusReader>(); }

}  // namespace platform
