/*
 * Turns the std::system_error that std::thread throws when no thread can start into an abort.
 */
#include "base/thread.h"

#include <system_error>

#include "base/abort.h"

namespace quillet {

std::thread spawn_thread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error&) {
        QUILLET_ABORT("failed to spawn thread");
    }
}

}  // namespace quillet
