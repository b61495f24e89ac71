// What every client of the desktop portals shares: the service's names, a private connection to
// the session bus, the version of a portal interface, and the small conventions of the request
// and session objects (handle tokens, the path a request's answer comes from, the session handle
// in a reply).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace platform::portal {

inline constexpr const char* PORTAL_BUS_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_OBJECT_PATH = "/org/freedesktop/portal/desktop";
inline constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
inline constexpr const char* SESSION_INTERFACE = "org.freedesktop.portal.Session";

// Short calls to the portal service (not those that wait for the user) answer within this, or
// the service is taken to be hung.
inline constexpr std::chrono::milliseconds PORTAL_CALL_LIMIT{5000};

// The application id the desktop knows us by (our launcher is quillet-voice.desktop).
inline constexpr const char* PORTAL_APP_ID = "quillet-voice";

// A connection of our own to the session bus (DBUS_SESSION_BUS_ADDRESS): the shared one would
// outlive the session bus it was made for, and its signal handlers would belong to everyone.
// Where the portal service has a registry for programs outside a sandbox (1.19 and later), the
// connection is registered there under PORTAL_APP_ID first: some desktops refuse global
// shortcuts to a program without an application id. Older services lack it; that is no error.
quillet::Result<GDBusConnection*> open_session_bus();

// The `version` property of a portal interface ("org.freedesktop.portal.GlobalShortcuts"), asked
// synchronously within PORTAL_CALL_LIMIT; an error when the service or the interface is missing.
quillet::Result<std::uint32_t> portal_interface_version(GDBusConnection* connection, const char* interface);

// A handle token unique within this process ("quillet_3").
std::string new_handle_token();

// Where the request made with `token` answers: /org/freedesktop/portal/desktop/request/SENDER/TOKEN,
// SENDER being our unique bus name without the colon and with dots as underscores.
std::string request_path(GDBusConnection* connection, const std::string& token);

// The session handle in a CreateSession answer. Some versions of the service send it as a string
// rather than an object path; both are taken. Empty when it is missing.
std::string session_handle_from(GVariant* results);

}  // namespace platform::portal
