// Facts about the running process.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

bool is_main_thread();

// The running executable's absolute path.
std::optional<std::filesystem::path> current_exe();

}  // namespace platform
