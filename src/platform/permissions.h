// What the operating system allows this process: the microphone, and the desktop access that
// the hold key (global key events) and the synthesized paste need. Every question is answered
// without ever showing a prompt.
#pragma once

#include <string>

namespace platform {

enum class MicPermission { Authorized, Denied, NotDetermined, Unknown };
const char* mic_permission_name(MicPermission p);  // "Authorized", "Denied", "NotDetermined", "Unknown"

// Linux desktops have no per-application microphone permission outside sandboxes: a default
// input device that opens is Authorized, no such device is Unknown. Never Denied.
MicPermission microphone_permission_status();

struct DesktopAccess {
    bool trusted = false;
    std::string reason;  // why not, when not trusted ("DISPLAY is not set", ...)
};

// What the X server must offer for the backends in use: XInput2 2.2 or later when the hold key
// comes from the X11 keyboard, XTEST when the paste goes through the X server.
struct X11Needs {
    bool key_events = true;
    bool synthetic_keys = true;
};

// The X11 session is reachable (DISPLAY opens) and offers what `needs` names.
DesktopAccess check_desktop_access(X11Needs needs);

// Both extensions: what dictation needs on an X11 desktop.
DesktopAccess check_desktop_access();

// There is no prompt to show on X11: the same answer as check_desktop_access().trusted.
bool prompt_for_accessibility();

}  // namespace platform
