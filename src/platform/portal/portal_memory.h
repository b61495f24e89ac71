// What the desktop's portals answered, kept for the login session in the runtime folder beside
// the remote-desktop token: that the user refused to let the program send keys, and the keys the
// desktop bound the push-to-talk shortcut to. The settings window and the wizard read them from
// whichever process asked.
#pragma once

#include <memory>
#include <string>

namespace platform::portal {

class RemoteDesktopKeyboard;

void remember_keys_refused(bool refused);
bool keys_refused_remembered();

void remember_shortcut_trigger(const std::string& trigger);
// Empty when no shortcut was bound in this login session.
std::string remembered_shortcut_trigger();

// The remote-desktop keyboard this process sends keys with, while it lives.
void register_live_keyboard(const std::shared_ptr<RemoteDesktopKeyboard>& keyboard);
std::shared_ptr<RemoteDesktopKeyboard> live_keyboard();

}  // namespace platform::portal
