// Facts about the running process.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace platform {

bool is_main_thread();

// This process's identifier.
std::uint32_t process_id();

// Whether a process with this identifier exists now (one of another user's counts too). An
// identifier no process can have (0, negative, or beyond the system's range) never exists.
bool process_exists(std::int64_t pid);

// The running executable's absolute path, with the operating system's reason when it cannot be read.
quillet::Result<std::filesystem::path> current_exe();

}  // namespace platform
