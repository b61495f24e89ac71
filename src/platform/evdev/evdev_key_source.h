// The hold key read straight from the keyboards under /dev/input, for desktops that show no
// program the keys of others (Wayland) when the user prefers a real held key to a key binding.
// Listen-only: the devices are never grabbed, so every application still receives every key.
// Reading them takes membership of the `input` group, which lets every program of the user read
// every key typed; the user opts in.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/permissions.h"
#include "platform/raw_key_source.h"

namespace platform {

// Keyboards are the event devices in `dir` that report modifier keys; keyboards plugged in later
// are followed, and one that goes away releases whatever it held.
std::unique_ptr<RawKeySource> make_evdev_key_source(std::filesystem::path dir = "/dev/input");

// Whether at least one keyboard in `dir` can be read now, and why not: for the permission report,
// before anything listens. Each device is opened and closed again at once.
DesktopAccess probe_evdev_keyboards(const std::filesystem::path& dir = "/dev/input");

}  // namespace platform
