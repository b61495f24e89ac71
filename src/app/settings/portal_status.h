// How the settings window and the wizard tell what the desktop's portals granted: the
// push-to-talk shortcut and its keys, and whether the program may send keys ("remote
// interaction", as the desktops' dialogs call it). Shown only where the portals serve the
// program; elsewhere the lines say they are not in use, and nothing asks the portal service.
#pragma once

#include <optional>
#include <string>

#include "app/common/choices.h"
#include "platform/portal_access.h"

namespace settings {

inline constexpr const char* ASK_PORTAL_AGAIN = "Ask again";

// The portals serve the program when its hold key is the desktop's shortcut, or in a Wayland
// session (where the keys may go through the remote-desktop portal).
bool portals_in_use(common::HoldKeySource saved_source, bool wayland_session);

// "Desktop shortcut: Ctrl+Alt+Space", "... not bound yet", "... not offered by this desktop",
// "... not in use" (no state: the portals do not serve the program).
std::string shortcut_status(const std::optional<platform::PortalState>& state);
// "Remote interaction: allowed", "... refused (press Ask again)", "... not yet asked", ...
std::string keys_status(const std::optional<platform::PortalState>& state);

}  // namespace settings
