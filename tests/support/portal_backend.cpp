/*
 * Sends control calls to a scripted service on the session bus, over a D-Bus connection that
 * belongs to this object alone. Each public operation goes through call(), which blocks for the
 * reply and turns a failure into nullptr plus a message in why_. The wrappers then reduce that to
 * an empty list, zero or nothing, so why() is where a failure shows. A later success does not
 * clear why_.
 */
#include "support/portal_backend.h"

namespace testing_support {

namespace {

constexpr const char* BACKEND_NAME = "org.freedesktop.impl.portal.desktop.quillettest";
constexpr const char* CONTROL_PATH = "/org/quillet/PortalControl";
constexpr const char* CONTROL_INTERFACE = "org.quillet.PortalControl";
constexpr int CALL_TIMEOUT_MS = 20'000;  // generous: the machine may be busy

}  // namespace

PortalBackend::PortalBackend() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) {
        // Opening the address directly gives a new connection, where g_bus_get_sync would return
        // the one shared by the process. The message bus flag makes GDBus register with the bus
        // daemon, which is needed before calling a service by name.
        connection_ = g_dbus_connection_new_for_address_sync(
            address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (error != nullptr) {
        why_ = error->message;
        g_error_free(error);
    }
}

PortalBackend::~PortalBackend() {
    if (connection_ != nullptr) g_object_unref(connection_);
}

// Takes over a floating `params`; the caller must unref a non-null reply. A reply of another type
// than `reply_type` counts as an error.
GVariant* PortalBackend::call(const char* method, GVariant* params, const char* reply_type) {
    if (connection_ == nullptr) {
        // g_dbus_connection_call_sync would have consumed the floating value. Without a connection
        // it is sunk and released here, or it would leak.
        if (params != nullptr) g_variant_unref(g_variant_ref_sink(params));
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, BACKEND_NAME, CONTROL_PATH, CONTROL_INTERFACE, method,
                                                  params, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                  CALL_TIMEOUT_MS, nullptr, &error);
    if (error != nullptr) {
        why_ = error->message;
        g_error_free(error);
    }
    return reply;
}

std::vector<std::string> PortalBackend::calls() {
    std::vector<std::string> out;
    GVariant* reply = call("Calls", nullptr, "(as)");
    if (reply == nullptr) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    // "&s" borrows each string from the reply, so nothing is freed per line, but the text must be
    // copied into `out` before the reply is released.
    const gchar* line = nullptr;
    while (g_variant_iter_next(iter, "&s", &line)) out.emplace_back(line);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
}

std::vector<std::string> PortalBackend::calls_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& c : calls())
        if (c.starts_with(prefix)) out.push_back(std::move(c));
    return out;
}

void PortalBackend::activate(const std::string& shortcut_id) {
    if (GVariant* r = call("Activate", g_variant_new("(s)", shortcut_id.c_str()), "()")) g_variant_unref(r);
}

void PortalBackend::deactivate(const std::string& shortcut_id) {
    if (GVariant* r = call("Deactivate", g_variant_new("(s)", shortcut_id.c_str()), "()")) g_variant_unref(r);
}

void PortalBackend::set_consent(bool granted) {
    // The bool is promoted to int in the variable arguments, which is the gboolean that "b"
    // expects.
    if (GVariant* r = call("SetConsent", g_variant_new("(b)", granted), "()")) g_variant_unref(r);
}

void PortalBackend::close_sessions(const std::string& interface) {
    if (GVariant* r = call("CloseSessions", g_variant_new("(s)", interface.c_str()), "()")) g_variant_unref(r);
}

unsigned PortalBackend::open_sessions(const std::string& interface) {
    GVariant* reply = call("OpenSessions", g_variant_new("(s)", interface.c_str()), "(u)");
    // A failed call therefore looks the same as no open sessions.
    if (reply == nullptr) return 0;
    guint32 count = 0;
    g_variant_get(reply, "(u)", &count);
    g_variant_unref(reply);
    return count;
}

}  // namespace testing_support
