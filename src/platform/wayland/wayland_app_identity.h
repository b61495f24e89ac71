// Which application a process is, on a Wayland desktop where no window manager property names
// it: sway's focused window (app id, title, pid) when it belongs to that process, else the
// file name of the process's executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/focus_reader.h"

namespace platform::wayland {

// The file name of /proc/PID/exe ("foot", "gnome-terminal-server"); nullopt when the process is
// gone or not ours to look at.
std::optional<std::string> executable_name(std::int64_t pid, const std::filesystem::path& proc = "/proc");

// The application of `pid`, or of sway's focused window when no pid is known. Asks sway only
// when SWAYSOCK names its socket, within the IPC's limits.
FrontmostRead identify_wayland_application(std::optional<std::int64_t> pid);

}  // namespace platform::wayland
