/*
 * Opens a connection to the compositor, binds the globals it finds there and pumps events with a
 * bounded wait. connect() installs the registry listener and makes one round trip, during which
 * on_global fills the fields. dispatch_available() is the non-blocking step that sends, reads and
 * dispatches; roundtrip() repeats it until its sync callback sets a flag on the stack, sleeping in
 * poll between tries.
 */
#include "platform/wayland/wayland_client.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/wayland/virtual-keyboard-unstable-v1-client-protocol.h"
#include "platform/wayland/wlr-data-control-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// The newest versions our code speaks; a compositor may offer older ones.
constexpr std::uint32_t SEAT_VERSION = 1;
constexpr std::uint32_t DATA_CONTROL_VERSION = 2;
constexpr std::uint32_t VIRTUAL_KEYBOARD_VERSION = 1;

}  // namespace

void WaylandClient::on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
    auto* self = static_cast<WaylandClient*>(data);
    // Binding above the announced version is a protocol error, so the lower of the two is asked
    // for: with a newest of 2, an offer of 1 binds 1 and an offer of 5 binds 2.
    auto bind = [&](const wl_interface* wanted, std::uint32_t newest) {
        return wl_registry_bind(registry, name, wanted, std::min(version, newest));
    };
    // The null check keeps the first seat; a later one would otherwise overwrite the pointer and
    // leak its proxy. The other two globals follow the same rule.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
        self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, SEAT_VERSION));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->data_control_) {
        self->data_control_ = static_cast<zwlr_data_control_manager_v1*>(
            bind(&zwlr_data_control_manager_v1_interface, DATA_CONTROL_VERSION));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
               !self->virtual_keyboards_) {
        self->virtual_keyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            bind(&zwp_virtual_keyboard_manager_v1_interface, VIRTUAL_KEYBOARD_VERSION));
    }
}

quillet::Result<std::unique_ptr<WaylandClient>> WaylandClient::connect() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return quillet::fail("no Wayland compositor is named (WAYLAND_DISPLAY is not set)");
    // Given null, libwayland takes the name from the environment and would try "wayland-0" if it
    // were unset; the check above turns that case into an error.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return quillet::fail(std::string("cannot connect to the Wayland compositor ") + name + ": " +
                             std::strerror(errno));
    }
    // From here the client owns the display, so the early returns below disconnect through the
    // destructor.
    std::unique_ptr<WaylandClient> client(new WaylandClient(display));
    // Static because libwayland stores the pointer to the listener, not a copy.
    static const wl_registry_listener listener = {&WaylandClient::on_global, &WaylandClient::on_global_remove};
    client->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(client->registry_, &listener, client.get());
    // on_global runs inside this call, so seat_ means nothing before it returns.
    if (auto done = client->roundtrip(); !done) return quillet::fail(done.error().context("listing the compositor's globals"));
    if (!client->seat_) return quillet::fail("the Wayland compositor offers no seat");
    return client;
}

WaylandClient::~WaylandClient() {
    // Proxies go before the display, since their destroy requests are queued on its connection.
    if (data_control_) zwlr_data_control_manager_v1_destroy(data_control_);
    // The virtual keyboard manager has no destructor request; dropping the proxy is enough.
    if (virtual_keyboards_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(virtual_keyboards_));
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

std::string WaylandClient::connection_error() const {
    int error = wl_display_get_error(display_);
    if (error == 0) return "";
    if (error == EPROTO) return "the compositor ended the connection for a protocol error";
    return std::string("the connection to the compositor broke: ") + std::strerror(error);
}

bool WaylandClient::dispatch_available() {
    // Preparing to read fails while events are still queued, so those are dispatched first. Once
    // it succeeds, this thread must either read or cancel, as the two branches below do; other
    // reading threads would otherwise wait for it.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    // Queued requests have to leave before the wait, or the compositor would have nothing to
    // answer.
    wl_display_flush(display_);
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        if (wl_display_read_events(display_) < 0) return false;
    } else {
        wl_display_cancel_read(display_);
    }
    // Reading only queues the events; their listeners run here.
    return wl_display_dispatch_pending(display_) >= 0;
}

quillet::Result<void> WaylandClient::roundtrip(std::chrono::milliseconds timeout) {
    bool done = false;
    static const wl_callback_listener listener = {
        [](void* flag, wl_callback* callback, std::uint32_t) {
            *static_cast<bool*>(flag) = true;
            wl_callback_destroy(callback);
        }};
    wl_callback* callback = wl_display_sync(display_);
    // The callback holds a pointer to the local flag, so it must be destroyed before any return
    // that leaves it unanswered.
    wl_callback_add_listener(callback, &listener, &done);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done) {
        if (!dispatch_available()) {
            // The listener may have run before the dispatch failed and has then destroyed the
            // callback already.
            if (!done) wl_callback_destroy(callback);
            return quillet::fail(connection_error());
        }
        if (done) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_callback_destroy(callback);
            return quillet::fail("the Wayland compositor did not answer within " + std::to_string(timeout.count()) +
                                 " ms");
        }
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        // Waits at most 100 ms at a time, or less near the deadline (40 ms left waits 40), then
        // flushes and checks again. The result of poll is not needed, as the loop retries either
        // way.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    return {};
}

bool in_wayland_session() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return false;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // Any type other than "x11" passes, "tty" included.
    return !type || std::strcmp(type, "x11") != 0;
}

}  // namespace platform::wayland
