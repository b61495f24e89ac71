// How many processors the program may run on.
#pragma once

#include <optional>

namespace platform {

// The processors the calling thread may be scheduled on: fewer than the machine has when the
// program was started inside a container, under taskset or with an affinity mask. Nothing when
// the system does not say.
std::optional<unsigned> usable_processors();

}  // namespace platform
