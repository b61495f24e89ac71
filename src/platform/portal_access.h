// What the desktop's portals have granted this program, for the settings window and the wizard:
// whether the push-to-talk shortcut is bound (and to which keys, as the desktop answered), and
// whether the user let the program send keys; and the one thing the user can do about it, ask
// again. What the portals answered lasts for the login session, so any process of the program
// can tell it.
#pragma once

#include <memory>
#include <string>

namespace platform {

struct PortalState {
    enum class Shortcut { Unavailable, NotBound, Bound };
    Shortcut shortcut = Shortcut::Unavailable;
    std::string trigger;  // the desktop's description of the shortcut's keys, when bound
    enum class Keys { Unavailable, NotAsked, Asking, Given, Refused };
    Keys keys = Keys::Unavailable;
    bool keys_remembered = false;  // given for the rest of the login session (the desktop's token is kept)
    bool operator==(const PortalState&) const = default;
};

class PortalAccess {
public:
    virtual ~PortalAccess() = default;
    // Asks the portal service what it offers (within its call limit) and reads what it answered.
    virtual PortalState state() = 0;
    // Opens new portal sessions: the desktop asks again for keys (a refusal, and the token of a
    // permission it took back, are forgotten first), and for the shortcut where none is bound.
    // The answers arrive on the main loop; state() tells them.
    virtual void ask_again() = 0;
};

// The portals of this session; the keyboard this process already sends keys with, if any, is
// the one asked again.
std::shared_ptr<PortalAccess> open_portal_access();

}  // namespace platform
