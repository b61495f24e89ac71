// The one virtual keyboard the paste chord and typing share: made on first use and kept for as
// long as either backend holds it.
#pragma once

#include <memory>

#include "base/error.h"
#include "platform/wayland/virtual_keyboard.h"

namespace platform::wayland {

quillet::Result<std::shared_ptr<VirtualKeyboard>> shared_virtual_keyboard();

}  // namespace platform::wayland
