// Facts about the running process.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace platform {

bool is_main_thread();

// This process's identifier.
std::uint32_t process_id();

// The running executable's absolute path, with the operating system's reason when it cannot be read.
quillet::Result<std::filesystem::path> current_exe();

}  // namespace platform
