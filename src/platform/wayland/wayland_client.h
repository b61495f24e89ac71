// One connection to the Wayland compositor and the globals the backends use: the first seat, the
// clipboard manager of wlroots compositors and the virtual keyboard manager. Each backend opens
// its own connection (as each X11 backend has its own display connection), so one backend's
// events never wait on another's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace platform::wayland {

// How long the compositor may take to answer one round trip before we give up on it.
inline constexpr std::chrono::milliseconds ROUNDTRIP_TIMEOUT{5000};

class WaylandClient {
public:
    // Connects to the compositor named by WAYLAND_DISPLAY and lists its globals; fails when there
    // is no compositor or it offers no seat.
    static quillet::Result<std::unique_ptr<WaylandClient>> connect();
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    // Null when the compositor does not offer the protocol.
    zwlr_data_control_manager_v1* data_control() const { return data_control_; }
    zwp_virtual_keyboard_manager_v1* virtual_keyboards() const { return virtual_keyboards_; }

    // Sends everything queued and waits until the compositor has handled it, dispatching the
    // events that arrive meanwhile; fails after `timeout` or when the connection broke.
    quillet::Result<void> roundtrip(std::chrono::milliseconds timeout = ROUNDTRIP_TIMEOUT);
    // Reads and dispatches whatever events have arrived, without waiting; false once the
    // connection is broken.
    bool dispatch_available();
    // The connection's last error, as text ("" while it is fine).
    std::string connection_error() const;

private:
    explicit WaylandClient(wl_display* display) : display_(display) {}
    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version);
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* data_control_ = nullptr;
    zwp_virtual_keyboard_manager_v1* virtual_keyboards_ = nullptr;
};

// Whether this process runs in a Wayland session: a compositor is named (WAYLAND_DISPLAY) and
// the session says it is Wayland (XDG_SESSION_TYPE), or nothing says it is X11.
bool in_wayland_session();

}  // namespace platform::wayland
