#include "platform/session_choice.h"

#include <cstdlib>

namespace platform {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

const char* session_kind_name(SessionKind kind) { return kind == SessionKind::Wayland ? "Wayland" : "X11"; }

SessionHints SessionHints::from_environment() {
    return {variable("QUILLET_SESSION"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"),
            variable("DISPLAY")};
}

quillet::Result<SessionKind> choose_session(const SessionHints& hints) {
    if (hints.override_name == "x11") return SessionKind::X11;
    if (hints.override_name == "wayland") return SessionKind::Wayland;
    if (!hints.override_name.empty()) {
        return quillet::fail("QUILLET_SESSION is \"" + hints.override_name + "\"; expected x11 or wayland");
    }
    // A Wayland desktop usually sets both; an X11 session started from inside one (a nested X
    // server, ssh -X) may inherit WAYLAND_DISPLAY but says x11.
    if (!hints.wayland_display.empty() && hints.session_type != "x11") return SessionKind::Wayland;
    return SessionKind::X11;
}

}  // namespace platform
