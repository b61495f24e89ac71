// What the desktop's portal service offers this program, asked without opening a session: the
// permission report and the settings window say from it what serves the hold key and the keys.
#pragma once

#include "platform/permissions.h"

namespace platform {

// Whether the portal has global shortcuts (the hold key as a desktop shortcut); the reason when not.
DesktopAccess probe_portal_shortcuts();

// Whether the portal can send keys for us (the remote-desktop portal); the reason when not.
DesktopAccess probe_portal_keys();

}  // namespace platform
