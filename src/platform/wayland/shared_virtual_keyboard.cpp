/*
 * Hands out one keyboard from a mutex-guarded weak pointer, connecting and creating under the lock
 * so two first callers cannot each build one; a failure stores nothing, so the next call tries
 * again.
 */
#include "platform/wayland/shared_virtual_keyboard.h"

#include <mutex>

namespace platform::wayland {

quillet::Result<std::shared_ptr<VirtualKeyboard>> shared_virtual_keyboard() {
    static std::mutex lock;
    static std::weak_ptr<VirtualKeyboard> kept;
    std::lock_guard<std::mutex> hold(lock);
    if (auto keyboard = kept.lock()) return keyboard;
    auto client = WaylandClient::connect();
    if (!client) return quillet::fail(client.error());
    auto keyboard = VirtualKeyboard::create(std::move(*client));
    if (!keyboard) return quillet::fail(keyboard.error());
    std::shared_ptr<VirtualKeyboard> shared = std::move(*keyboard);
    kept = shared;
    return shared;
}

}  // namespace platform::wayland
