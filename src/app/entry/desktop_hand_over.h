// How quillet-voice becomes quillet-voice-desktop for the commands it does not run itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace dispatch {

// The program that runs every command; it is installed in the same folder as quillet-voice
// (and inside an update bundle, in the same folder of the bundle).
inline constexpr const char* DESKTOP_PROGRAM_NAME = "quillet-voice-desktop";

std::filesystem::path desktop_program_beside(const std::filesystem::path& quick_program);

// Replaces this process with the desktop program, given the same arguments. Returns only on
// failure: the desktop program cannot be found or started.
quillet::Error hand_over_to_desktop(const std::vector<std::string>& args);

}  // namespace dispatch
