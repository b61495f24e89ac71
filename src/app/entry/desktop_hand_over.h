// How quillet-voice becomes quillet-voice-desktop for the commands it does not run itself.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace dispatch {

// Replaces this process with quillet-voice-desktop, given the same arguments. It is installed in
// the same folder as quillet-voice (inside an update bundle too). Returns only on failure: the
// desktop program cannot be found or started.
quillet::Error hand_over_to_desktop(const std::vector<std::string>& args);

}  // namespace dispatch
