// One headless sway session per run of a test binary: a sway start takes a second or two, and
// CTest runs each case as its own process anyway.
#pragma once

#include <string>

#include "support/wayland_session.h"

namespace wayland_test {

// Started by the first case that asks, so that a session that cannot start fails that case (a
// failing test environment would turn every case into a skip); ended after the last case.
testing_support::WaylandSession* shared_session(std::string& why);

}  // namespace wayland_test
