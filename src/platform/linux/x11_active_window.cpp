// The active window from the X server, through XCB: each read opens its own connection (Xlib is
// not thread-safe without XInitThreads, and reads run on threads that may be abandoned), errors
// come back as values, and a dead server is a failed read, never an exit of the process (Xlib's
// default handlers would exit).
#include "platform/linux/x11_active_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/valid_utf8.h"

namespace platform {

namespace {

// Names longer than this are cut: a window may declare a property of any size.
constexpr std::uint32_t MAX_NAME_BYTES = 4096;
constexpr std::uint32_t MAX_CLASS_BYTES = 1024;

// Owns the connection. xcb_connect returns an object even when connecting fails, and that object
// must be disconnected too, so the error check can return early without cleanup.
struct XcbConnection {
    xcb_connection_t* c = nullptr;
    explicit XcbConnection(xcb_connection_t* conn) : c(conn) {}
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;
    ~XcbConnection() {
        if (c != nullptr) xcb_disconnect(c);
    }
};

// Owns a reply that xcb allocated with malloc, hence free and not delete. Copying is disabled
// because two owners would free the same reply twice. It may hold null, so test it before using
// the arrow.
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

// Blocks until the answer to this cookie arrives. A failed request or a lost connection gives
// XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    Freed<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(c, cookie, nullptr)};
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 1 means only if it exists: a name no client has interned comes back as XCB_ATOM_NONE instead
// of being created on the server.
xcb_intern_atom_cookie_t ask_atom(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
}

// The protocol counts the length in 32-bit units, so bytes are rounded up: 4 asks for 1 unit, 5
// for 2, 4096 for 1024. The first 0 keeps the property from being deleted by the read.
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
        // Only a bad-window error marks the window as gone. The flag is set and never cleared
        // here, so one flag can gather the outcome of several reads.
        if (window_gone != nullptr && error->error_code == XCB_WINDOW) *window_gone = true;
        std::free(error);
        return std::nullopt;
    }
    // A property that does not exist is answered without an error, with type None and format 0, so
    // it fails this test. A lost connection gives no reply and no error and also ends here, which
    // is why callers check the connection afterwards.
    if (!r || r->type != type || r->format != format) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.p));
    const int len = xcb_get_property_value_length(r.p);
    // An existing but empty property is an empty string, distinct from the nullopt of a missing
    // one.
    if (len <= 0) return std::string();
    return std::string(data, data + len);
}

// WM_NAME of type STRING is Latin-1.
std::string latin1_to_utf8(const std::string& bytes) {
    std::string out;
    for (char ch : bytes.substr(0, bytes.find('\0'))) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 values equal their code points, so two bytes are enough: 0xE9 becomes 0xC3
            // 0xA9.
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

}  // namespace

FrontmostRead read_active_window() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return {std::nullopt, "DISPLAY is not set, so there is no X display to read"};
    }
    int screen_number = 0;
    // A null name makes xcb read DISPLAY itself; the variable was fetched above for the check and
    // the messages. The screen number comes from its suffix, so ":0.1" gives 1.
    XcbConnection x{xcb_connect(nullptr, &screen_number)};
    if (xcb_connection_has_error(x.c)) return {std::nullopt, std::string("cannot connect to the X display ") + display};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.c));
    // Screens form a list that can only be stepped through. If the number is past the end, rem
    // reaches 0 and the read fails below.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return {std::nullopt, std::string("the X display ") + display + " has no such screen"};
    return read_active_window(x.c, screens.data->root, display).front;
}

// Reads on a connection the caller owns and leaves it open. It first finds the active window in a
// property of the root, then reads that window's own properties. Requests are sent in groups
// before their replies are awaited, so each group costs about one round trip.
ActiveWindowRead read_active_window(xcb_connection_t* c, xcb_window_t root, const char* display) {
    auto active_cookie = ask_atom(c, "_NET_ACTIVE_WINDOW");
    auto pid_cookie = ask_atom(c, "_NET_WM_PID");
    auto name_cookie = ask_atom(c, "_NET_WM_NAME");
    auto utf8_cookie = ask_atom(c, "UTF8_STRING");
    const xcb_atom_t active_atom = intern(c, active_cookie);
    const xcb_atom_t pid_atom = intern(c, pid_cookie);
    const xcb_atom_t name_atom = intern(c, name_cookie);
    const xcb_atom_t utf8_atom = intern(c, utf8_cookie);

    const auto active = property_bytes(c, ask_property(c, root, active_atom, XCB_ATOM_WINDOW, 4), XCB_ATOM_WINDOW, 32);
    // This check must come before the one for a missing property, because a dead connection also
    // leaves active empty and would pass for having no active window.
    if (xcb_connection_has_error(c)) return {0, {std::nullopt, closed(display)}};
    if (!active || active->size() < 4) return {};
    xcb_window_t window = 0;
    // Values of format 32 arrive in the client's byte order, so the bytes can be copied straight
    // into the integer.
    std::memcpy(&window, active->data(), sizeof window);
    if (window == XCB_WINDOW_NONE) return {};

    // All four requests go out before the first answer is read.
    auto class_cookie = ask_property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, MAX_CLASS_BYTES);
    auto wm_pid_cookie = ask_property(c, window, pid_atom, XCB_ATOM_CARDINAL, 4);
    // The byte limit can cut a UTF-8 character in half; valid_utf8 later turns the broken
    // remainder into U+FFFD.
    auto net_name_cookie = ask_property(c, window, name_atom, utf8_atom, MAX_NAME_BYTES);
    auto wm_name_cookie = ask_property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, MAX_NAME_BYTES);
    bool gone = false;
    const auto wm_class = property_bytes(c, class_cookie, XCB_ATOM_STRING, 8, &gone);
    const auto wm_pid = property_bytes(c, wm_pid_cookie, XCB_ATOM_CARDINAL, 32, &gone);
    const auto net_name = property_bytes(c, net_name_cookie, utf8_atom, 8, &gone);
    const auto wm_name = property_bytes(c, wm_name_cookie, XCB_ATOM_STRING, 8, &gone);
    if (xcb_connection_has_error(c)) return {0, {std::nullopt, closed(display)}};
    // The window can close between the two groups of requests. One bad-window error discards all
    // four answers, so a partly read window is not reported as an app.
    if (gone) return {window, {std::nullopt, "the active window (_NET_ACTIVE_WINDOW) closed while it was being read"}};

    FrontmostApp app;
    if (wm_class) {
        // Two NUL-terminated strings: the instance name, then the class name.
        const std::string& v = *wm_class;
        // The bytes "xterm", NUL, "XTerm", NUL give instance xterm and class XTerm, with
        // valid_utf8 dropping the last NUL. Without a NUL the whole text is the instance and the
        // class stays unset.
        const std::size_t end_instance = v.find('\0');
        app.app_instance = non_empty(valid_utf8(v.substr(0, end_instance)));
        if (end_instance != std::string::npos) app.app_class = non_empty(valid_utf8(v.substr(end_instance + 1)));
    }
    if (wm_pid && wm_pid->size() >= 4) {
        std::uint32_t pid = 0;
        std::memcpy(&pid, wm_pid->data(), sizeof pid);
        // A pid of 0 names no process, so it is left unset like a missing property.
        if (pid > 0) app.pid = pid;
    }
    // The UTF-8 name takes precedence, and the Latin-1 one is used only when that property could
    // not be read with its expected type and format.
    if (net_name) {
        app.name = non_empty(valid_utf8(*net_name));
    } else if (wm_name) {
        app.name = non_empty(latin1_to_utf8(*wm_name));
    }
    return {window, {app, {}}};
}

}  // namespace platform
