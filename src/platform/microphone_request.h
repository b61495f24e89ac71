// Asking the system for microphone access. Returns at once; the answer is read later with
// microphone_permission_status() (platform/permissions.h).
#pragma once

namespace platform {

// Linux desktops have no per-application microphone prompt outside sandboxes, so there is
// nothing to ask for here and this does nothing.
void request_microphone_access();

}  // namespace platform
