// Launch at login: an XDG autostart entry (quillet-voice.desktop in the autostart folder of the
// configuration base) that desktops read at login to start the agent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace autostart {

// $QUILLET_VOICE_AUTOSTART_PATH when set and not empty; otherwise
// $XDG_CONFIG_HOME/autostart/quillet-voice.desktop (default ~/.config/autostart/...); nullopt
// without a home folder or an absolute XDG_CONFIG_HOME.
std::optional<std::filesystem::path> entry_path();

// `exe` as one argument of an Exec line: in double quotes, with the characters the desktop entry
// format reserves escaped (a literal backslash becomes four, "%" becomes "%%"). Fails for paths
// that are not absolute, not UTF-8 or hold control characters, which no Exec line can carry.
quillet::Result<std::string> exec_argument(const std::filesystem::path& exe);

// The whole entry that starts `exe` with no arguments.
quillet::Result<std::string> desktop_entry(const std::filesystem::path& exe);

// Whether the text of an entry hides it: "Hidden=true" in its [Desktop Entry] group.
bool hidden_in(std::string_view text);

// The entry exists and is not hidden. An unreadable entry counts as present; a path that cannot be
// resolved or a missing file as absent.
bool is_enabled();

// Writes the entry for `exe` (replacing any present one in one step) or removes it (a missing
// entry is no failure).
quillet::Result<void> enable(const std::filesystem::path& exe);
quillet::Result<void> disable();

}  // namespace autostart
