// Every thread of the program starts here, so that a refusal from the system is one broken
// invariant with one message rather than an exception escaping somewhere.
#pragma once

#include <functional>
#include <thread>

namespace quillet {

std::thread spawn_thread(std::function<void()> body);

}  // namespace quillet
