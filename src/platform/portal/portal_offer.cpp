/*
 * Finds out whether the portal offers an interface by asking for its version over a connection
 * opened for that one question; any version counts.
 */
#include "platform/portal_offer.h"

#include "platform/portal/portal_bus.h"

namespace platform {

namespace {

DesktopAccess probe(const char* interface) {
    auto connection = portal::open_session_bus();
    if (!connection) return {false, connection.error().chain()};
    auto version = portal::portal_interface_version(*connection, interface);
    // Closed and released before the result is looked at, so both outcomes give the connection
    // back.
    g_dbus_connection_close_sync(*connection, nullptr, nullptr);
    g_object_unref(*connection);
    if (!version) return {false, version.error().chain()};
    return {true, ""};
}

}  // namespace

DesktopAccess probe_portal_shortcuts() { return probe("org.freedesktop.portal.GlobalShortcuts"); }

DesktopAccess probe_portal_keys() { return probe("org.freedesktop.portal.RemoteDesktop"); }

}  // namespace platform
