/*
 * Opens private bus connections and holds the conventions the portal clients build on. A caller
 * starts with open_session_bus, which also registers the application id, and passes the connection
 * to the functions that need one. A handle token and request_path belong together: the path is
 * right only for the token that was sent with the call.
 */
#include "platform/portal/portal_bus.h"

#include <atomic>

namespace platform::portal {

namespace {

// Consumes the error: it is freed here, so the caller must not use it again. A null error gives a
// generic text.
std::string take_message(GError* error) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return message;
}

// Must come before any other call to the portal on this connection.
void register_app_id(GDBusConnection* connection) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Only the effect matters: the error is not collected, and the reply is released unread.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, PORTAL_BUS_NAME, PORTAL_OBJECT_PATH, "org.freedesktop.host.portal.Registry", "Register",
        g_variant_new("(sa{sv})", PORTAL_APP_ID, &options), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(PORTAL_CALL_LIMIT.count()), nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace

// The caller owns the connection and has to close and unref it.
quillet::Result<GDBusConnection*> open_session_bus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return quillet::fail("no session bus: " + take_message(error));
    // The message-bus flag makes GDBus say hello to the bus and obtain the unique name that
    // request_path needs.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection == nullptr) return quillet::fail("cannot connect to the session bus: " + take_message(error));
    // The program decides when it ends; a bus that goes away only ends our use of the portal.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    register_app_id(connection);
    return connection;
}

quillet::Result<std::uint32_t> portal_interface_version(GDBusConnection* connection, const char* interface) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, PORTAL_BUS_NAME, PORTAL_OBJECT_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(PORTAL_CALL_LIMIT.count()), nullptr, &error);
    if (reply == nullptr) return quillet::fail(take_message(error));
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A version of another type is returned as 0, still as a success, because the interface did
    // answer.
    std::uint32_t version = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return version;
}

std::string new_handle_token() {
    static std::atomic<unsigned> next{0};
    return "quillet_" + std::to_string(++next);
}

std::string request_path(GDBusConnection* connection, const std::string& token) {
    // With the unique name :1.42 and the token quillet_3 the path ends in /request/1_42/quillet_3.
    std::string sender = g_dbus_connection_get_unique_name(connection);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(PORTAL_OBJECT_PATH) + "/request/" + sender + "/" + token;
}

std::string session_handle_from(GVariant* results) {
    // Looked up without an expected type, because the accepted types are tested below; results
    // must not be null.
    GVariant* value = g_variant_lookup_value(results, "session_handle", nullptr);
    if (value == nullptr) return {};
    std::string handle;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        handle = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return handle;
}

}  // namespace platform::portal
