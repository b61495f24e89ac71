// Starting a fresh copy of an executable that outlives this process: the way the application
// reopens itself.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace platform {

// Starts `program` (an absolute path) with no arguments and this process's environment, never
// through a shell, in a session of its own so that it is not ended with this process; the
// standard streams are inherited, every other descriptor is closed in the new process, and
// signal handling starts from the defaults. Returns once the program has been started.
quillet::Result<void> start_detached_inheriting_streams(const std::filesystem::path& program);

}  // namespace platform
