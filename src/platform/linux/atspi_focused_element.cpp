// The focused element from the AT-SPI 2 accessibility bus, through GDBus on a private connection
// per read. libatspi keeps one process-wide bus connection that GTK's own accessibility bridge
// shares and dispatches on the main thread, so it cannot be used from the reader threads; GDBus
// is thread-safe and bounds every call with a timeout. libatspi serves only for its constants and
// role names.
#include "platform/linux/atspi_focused_element.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/valid_utf8.h"

namespace platform {

namespace {

// The caller abandons a read after its own timeout; these only bound how long an abandoned read
// keeps its thread and connection: each call, and the whole read.
constexpr long long CALL_TIMEOUT_MS = 1000;
// Each public read turns this into one deadline at its start, and the calls that follow share it,
// so a slow call leaves less for the later ones.
constexpr std::chrono::milliseconds READ_BUDGET{2000};
// Objects visited when an application cannot search its tree itself.
constexpr int MAX_WALK = 500;
// The registry's root object has the accessible applications as its children, so children() lists
// applications, their windows and the elements inside them alike.
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";
constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";

// Sole owner of one private connection: the destructor closes it and then drops the reference.
// Copying is disabled because a second owner would close and release it again. Null is allowed and
// means that connecting failed, so callers test p before use.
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

// Owns one reference to a reply, or nothing when the call failed. A move empties the source, so
// the reference is released once. Strings read out with a "&s" format point into the reply and
// must be copied before this is destroyed.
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
    // Borrowed: the GObjectRef that owns the connection has to outlive the Link.
    GDBusConnection* conn = nullptr;
    Clock::time_point deadline;
};

// A failed call, in the shape FocusFailure wants.
struct CallError {
    // Filled in by call() on failure only and not cleared on success, so a caller that reuses one
    // and later tests the text must reset it after a failure it has dealt with.
    bool timed_out = false;
    bool unknown_method = false;
    std::string text;
};

// An object path means something only together with the bus name of the application that owns it,
// so the two travel as a pair.
struct ObjectRef {
    std::string bus_name;
    std::string path;
};

// Takes ownership of the error; the message is copied before the error holding it is freed. Null
// is accepted.
std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// Every method call of a read goes through here, which is how the deadline gets enforced. GDBus
// checks the reply against reply_type and reports a mismatch as an error, so callers can unpack a
// non-empty reply with the matching format without checking its type again. A floating `args` is
// consumed on both the early return and the normal path.
Variant call(const Link& bus, const std::string& dest, const std::string& path, const char* iface,
             const char* method, GVariant* args, const char* reply_type, CallError& err) {
    // The cast drops fractions: 0.4 ms left becomes 0 and counts as out of time. Stopping at 0
    // also keeps a negative number from reaching GDBus, where -1 selects its own default timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bus.deadline - Clock::now()).count();
    if (left <= 0) {
        // The arguments never reach GDBus on this path, so the floating reference is sunk and
        // released here, or it would leak.
        if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
        err.timed_out = true;
        err.text = "the accessibility read ran out of time";
        return Variant{nullptr};
    }
    GError* error = nullptr;
    // The timeout is the smaller of the time left and the per-call limit: with 1800 ms left the
    // call gets 1000 ms, with 300 ms left it gets 300.
    GVariant* reply = g_dbus_connection_call_sync(bus.conn, dest.c_str(), path.c_str(), iface, method, args,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(std::min<long long>(left, CALL_TIMEOUT_MS)),
                                                  nullptr, &error);
    if (reply == nullptr) {
        // The error has to be classified before take_error() frees it below.
        err.timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        // These three mean that the object does not offer the method, as opposed to a call that
        // went wrong; focused_below() relies on the difference to choose its fallback.
        err.unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
        err.text = take_error(error);
    }
    return Variant{reply};
}

// Both flags are needed: the first runs the client side of authentication, the second says hello
// to the bus, without which names on it cannot be called. No deadline applies here. The caller
// owns the returned connection, and `why` is written only on failure.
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
    // A variable that is set but empty counts as unset.
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && *a != '\0') return std::string(a);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::error_code ec;
        // With XDG_RUNTIME_DIR=/run/user/1000 the result is unix:path=/run/user/1000/bus. The
        // error_code overload reports an unreadable directory as "not there" instead of throwing.
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

// A private connection to the accessibility bus, or why there is none.
GDBusConnection* open_accessibility_bus(Clock::time_point deadline, std::string& why) {
    std::string address;
    // An address given in the environment wins, and the session bus is then not contacted at all.
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a != nullptr && *a != '\0') {
        address = a;
    } else {
        const auto session_address = session_bus_address();
        if (!session_address) {
            why = "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
            return nullptr;
        }
        // Needed only to ask for the address: it is closed at the end of this block, before the
        // accessibility bus is connected to.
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
        // `s` points into the reply, which goes away with this block, so the text is copied to the
        // outer string.
        address = s;
    }
    GDBusConnection* bus = connect_bus(address, why);
    if (bus == nullptr) why = "cannot connect to the accessibility bus: " + why;
    return bus;
}

// Expects a reply of type (a(so)). The name and path are borrowed from the reply and copied into
// each entry, so the list may outlive it. An empty array gives an empty list.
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

// nullopt means the call failed, with the reason in `err`; an object without children gives an
// empty list.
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
    // The first word supplies bits 0 to 31 and the second bits 32 to 63, so state 33 is bit 1 of
    // the second word. The word is widened before the shift, and stopping after two words keeps
    // the shift below 64.
    for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) bits |= std::uint64_t{word} << (32 * i);
    g_variant_iter_free(iter);
    return bits;
}

bool has_state(std::uint64_t bits, AtspiStateType state) { return (bits >> static_cast<int>(state)) & 1U; }

// Asks the bus itself rather than the application, so an application that hangs does not hold this
// up. The error stays local: a name that vanished meanwhile gives nullopt and leaves the caller's
// `err` alone.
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
    // nullopt has two meanings for the caller: with err.text empty nothing focused was found,
    // otherwise a call failed. The state set is sent as two 32-bit words, laid out as in states();
    // FOCUSED lies in the first, so the second is 0.
    GVariantBuilder state_bits;
    g_variant_builder_init(&state_bits, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&state_bits, "i", static_cast<gint32>(1U << ATSPI_STATE_FOCUSED));
    g_variant_builder_add(&state_bits, "i", 0);
    // The rule constrains states only. The null arguments become empty attribute, role and
    // interface lists, and the final FALSE means the match is not inverted.
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &state_bits, static_cast<gint32>(ATSPI_Collection_MATCH_ALL),
                                   nullptr, static_cast<gint32>(ATSPI_Collection_MATCH_ALL), nullptr,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), nullptr,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), FALSE);
    // A limit of 1 is enough, since only the first match is used.
    Variant reply = call(bus, window.bus_name, window.path, "org.a11y.atspi.Collection", "GetMatches",
                         g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule,
                                       static_cast<guint32>(ATSPI_Collection_SORT_ORDER_CANONICAL), 1, TRUE),
                         "(a(so))", err);
    if (reply) {
        auto found = object_list(reply.v);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    // Only a missing search method leads to the walk. After a timeout or another error, more calls
    // to the same application would just use up the remaining time.
    if (!err.unknown_method) return std::nullopt;
    // The missing method is dealt with; left in place, its text would make
    // read_focused_element_atspi() report a walk that found nothing as an error.
    err = {};
    std::vector<ObjectRef> stack{window};
    // Reaching the limit ends like an exhausted tree: nullopt with `err` empty.
    for (int visited = 0; !stack.empty() && visited < MAX_WALK; ++visited) {
        ObjectRef obj = std::move(stack.back());
        stack.pop_back();
        const auto bits = states(bus, obj, err);
        if (!bits) return std::nullopt;
        if (has_state(*bits, ATSPI_STATE_FOCUSED)) return obj;
        // Hidden subtrees cannot hold the focus. GTK 4 leaves SHOWING off its containers, so
        // either state counts as shown.
        const bool shown = has_state(*bits, ATSPI_STATE_SHOWING) || has_state(*bits, ATSPI_STATE_VISIBLE);
        // The window itself is exempt, so its children are looked at even if it reports neither
        // state.
        if (!shown && obj.path != window.path) continue;
        auto kids = children(bus, obj, err);
        if (!kids) return std::nullopt;
        // Pushed in reverse so that the first child is popped first: for A, B, C the stack gets C,
        // B, A, and A's whole subtree is visited before B.
        for (auto it = kids->rbegin(); it != kids->rend(); ++it) stack.push_back(std::move(*it));
    }
    return std::nullopt;
}

// nullopt when the call fails or the property is not a string; the reason is dropped, because a
// missing name or description does not spoil the read.
std::optional<std::string> string_property(const Link& bus, const ObjectRef& obj, const char* name) {
    CallError err;
    Variant reply = call(bus, obj.bus_name, obj.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", ACCESSIBLE, name), "(v)", err);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    // Unpacking "v" yields a new reference to the inner value, which is released separately from
    // the reply.
    g_variant_get(reply.v, "(v)", &value);
    std::optional<std::string> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = valid_utf8(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    return out;
}

// Each attribute is fetched by itself, and a failed call just leaves its fields as they were, so
// an element that answers only some questions is still reported. `err` is therefore not passed on.
RawElement element_attributes(const Link& bus, const ObjectRef& obj, std::uint64_t state_bits) {
    RawElement e;
    e.api = AccessibilityApi::AtSpi;
    CallError err;
    if (Variant reply = call(bus, obj.bus_name, obj.path, ACCESSIBLE, "GetRole", nullptr, "(u)", err)) {
        guint32 role = 0;
        g_variant_get(reply.v, "(u)", &role);
        // An application may report a role newer than this libatspi knows; such numbers get no
        // name.
        if (role < ATSPI_ROLE_LAST_DEFINED) {
            gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
            if (name != nullptr) e.role = name;
            g_free(name);
        }
    }
    e.title = string_property(bus, obj, "Name");
    e.description = string_property(bus, obj, "Description");
    e.value_settable = has_state(state_bits, ATSPI_STATE_EDITABLE);
    // Either state is taken as enabled.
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

// A timeout has a kind of its own and carries no text; every other failure passes on the D-Bus
// message.
FocusedElementRead call_failed(const CallError& err) {
    if (err.timed_out) return failed(FocusFailure::Kind::TimedOut);
    return failed(FocusFailure::Kind::Message, "AT-SPI error: " + err.text);
}

}  // namespace

FocusedElementRead read_focused_element_atspi(std::optional<std::int64_t> pid) {
    if (!pid) {
        return failed(FocusFailure::Kind::Message,
                      "the active window does not name its process (_NET_WM_PID), so its accessible application "
                      "cannot be found");
    }
    // Taken before connecting, so the time spent finding and joining the bus counts against the
    // budget.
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
        // `pid` holds a value here, so a failed lookup, which gives nullopt, never compares equal.
        // The first match wins.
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
            // Earlier failures have all returned, so any text here comes from focused_below().
            // Without text, this active window holds no focused element and the next one is tried.
            if (!err.text.empty()) return call_failed(err);
            continue;
        }
        // focused_below() returns only the reference, and the attributes need the element's own
        // states, so they are read here.
        const auto focused_bits = states(bus, *focused, err);
        if (!focused_bits) return call_failed(err);
        FocusedElementRead r;
        r.element = element_attributes(bus, *focused, *focused_bits);
        return r;
    }
    return failed(FocusFailure::Kind::NoFocusedElement);
}

// Asks every application for its windows, since there is no process id to narrow the search.
// Failures on single applications or windows are skipped, but an active window whose process
// cannot be determined makes the answer nullopt.
std::optional<std::int64_t> active_window_process_atspi() {
    const Clock::time_point deadline = Clock::now() + READ_BUDGET;
    std::string why;
    GObjectRef connection{open_accessibility_bus(deadline, why)};
    if (connection.p == nullptr) return std::nullopt;
    const Link bus{connection.p, deadline};
    CallError err;
    auto apps = children(bus, {REGISTRY, ROOT_PATH}, err);
    if (!apps) return std::nullopt;
    std::optional<std::int64_t> found;
    for (const auto& app : *apps) {
        auto windows = children(bus, app, err);
        if (!windows) continue;  // an application gone meanwhile, or one that does not answer
        for (const auto& window : *windows) {
            const auto bits = states(bus, window, err);
            if (!bits || !has_state(*bits, ATSPI_STATE_ACTIVE)) continue;
            // Several active windows of one process agree: 100 and 100 gives 100, while 100 and
            // 200 gives nullopt.
            const auto pid = process_of(bus, app.bus_name);
            // Two processes claiming the active window: neither can be trusted to have it.
            if (!pid || (found && *found != *pid)) return std::nullopt;
            found = pid;
        }
    }
    return found;
}

// The connection is opened only as a test and closed again on return. `why` is meaningful only
// when the result is false.
bool accessibility_bus_reachable(std::chrono::milliseconds limit, std::string& why) {
    GObjectRef connection{open_accessibility_bus(Clock::now() + limit, why)};
    return connection.p != nullptr;
}

}  // namespace platform
