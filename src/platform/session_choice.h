// Which desktop session the insertion backends talk to: the X server (also Xwayland) or the
// Wayland compositor itself. Chosen once at start from the environment; QUILLET_SESSION=x11|wayland
// overrides the guess, for tests and for users who want Xwayland on a Wayland desktop.
#pragma once

#include <string>

#include "base/error.h"

namespace platform {

enum class SessionKind { X11, Wayland };

// "X11", "Wayland"
const char* session_kind_name(SessionKind kind);

// The variables the choice reads; empty when unset.
struct SessionHints {
    std::string override_name;  // QUILLET_SESSION
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE
    std::string display;          // DISPLAY

    static SessionHints from_environment();
};

// The override when given (an unknown name is an error); else Wayland when a compositor is named
// and the session does not say it is X11; else X11.
quillet::Result<SessionKind> choose_session(const SessionHints& hints);

}  // namespace platform
