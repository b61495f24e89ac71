/*
 * Decides whether the portals serve the program and puts their reported state into one status line
 * for each grant. A missing state reads "not in use", while a state whose portal is unavailable
 * reads "not offered by this desktop".
 */
#include "app/settings/portal_status.h"

namespace settings {

bool portals_in_use(common::HoldKeySource saved_source, bool wayland_session) {
    return saved_source == common::HoldKeySource::Portal || wayland_session;
}

std::string shortcut_status(const std::optional<platform::PortalState>& state) {
    const std::string prefix = "Desktop shortcut: ";
    if (!state) return prefix + "not in use";
    switch (state->shortcut) {
        case platform::PortalState::Shortcut::Bound: return prefix + state->trigger;
        case platform::PortalState::Shortcut::NotBound: return prefix + "not bound yet";
        // Breaks to the shared last line, which also answers for a value outside the enumerators,
        // so each path returns text.
        case platform::PortalState::Shortcut::Unavailable: break;
    }
    return prefix + "not offered by this desktop";
}

std::string keys_status(const std::optional<platform::PortalState>& state) {
    const std::string prefix = "Remote interaction: ";
    if (!state) return prefix + "not in use";
    using Keys = platform::PortalState::Keys;
    switch (state->keys) {
        case Keys::Given:
            // keys_remembered matters only once the keys are given; the other answers ignore it.
            return prefix + (state->keys_remembered ? "allowed (remembered until you log out)" : "allowed");
        case Keys::Refused: return prefix + "refused (press \"" + ASK_PORTAL_AGAIN + "\" to be asked again)";
        case Keys::Asking: return prefix + "waiting for your answer in the desktop's dialog";
        case Keys::NotAsked: return prefix + "not yet asked";
        case Keys::Unavailable: break;
    }
    return prefix + "not offered by this desktop";
}

}  // namespace settings
