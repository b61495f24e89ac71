// The scripted desktop portal backend of tests/harness/portal_backend.py, as a test drives it:
// what it received, and the desktop's side of a session (a shortcut pressed and released, a
// consent refused, a session ended by the desktop). Talks to it over a connection of its own, so
// it answers whether or not the test's main context is running.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class PortalBackend {
public:
    // Connects to the session bus of the desktop started with `portal` (DBUS_SESSION_BUS_ADDRESS).
    PortalBackend();
    ~PortalBackend();
    PortalBackend(const PortalBackend&) = delete;
    PortalBackend& operator=(const PortalBackend&) = delete;

    bool connected() const { return connection_ != nullptr; }
    const std::string& why() const { return why_; }

    // Every call the backend recorded, oldest first: "CreateSession GlobalShortcuts",
    // "BindShortcuts push-to-talk=CTRL+ALT+space", "SelectDevices 1", "Start granted",
    // "Keycode 29 1", "Keysym 0x61 0", "Closed RemoteDesktop by the desktop", ...
    std::vector<std::string> calls();
    // The recorded calls that start with `prefix`.
    std::vector<std::string> calls_starting(const std::string& prefix);

    void activate(const std::string& shortcut_id);
    void deactivate(const std::string& shortcut_id);
    void set_consent(bool granted);
    // "GlobalShortcuts" or "RemoteDesktop": the desktop ends every open session of that portal.
    void close_sessions(const std::string& interface);
    unsigned open_sessions(const std::string& interface);

private:
    GVariant* call(const char* method, GVariant* params, const char* reply_type);

    GDBusConnection* connection_ = nullptr;
    std::string why_;
};

}  // namespace testing_support
