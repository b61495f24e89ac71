// Keys sent through the desktop's RemoteDesktop portal, for Wayland desktops that give clients no
// virtual keyboard (GNOME, KDE Plasma 5.27): the paste chord as evdev key codes, typed text as
// keysyms. The desktop asks the user once (its remote-desktop dialog) when the session starts;
// the session is kept for the life of the program so that the question is not asked again, and
// where the portal can remember the answer (version 2 and later) its restore token is used.
#pragma once

#include <memory>

#include "base/error.h"
#include "platform/paste_keystroke.h"
#include "platform/text_typer.h"

namespace platform::portal {

// evdev key codes of the paste chord (linux/input-event-codes.h).
inline constexpr int EVDEV_KEY_LEFTCTRL = 29;
inline constexpr int EVDEV_KEY_LEFTSHIFT = 42;
inline constexpr int EVDEV_KEY_V = 47;
// Sessions the desktop ends are started again at most this many times in a row without a key
// sent in between.
inline constexpr int MAX_KEYBOARD_SESSION_RESTARTS = 3;

class RemoteDesktopKeyboard : public PasteKeystroke, public TextTyper {
public:
    enum class Consent {
        Asking,   // the session is being started; the desktop may be showing its dialog
        Given,    // keys can be sent
        Refused,  // the user said no, or the session could not be kept: nothing is asked again
    };
    virtual Consent consent() const = 0;
    // Asks the desktop again in a new session (the user pressed "Ask again"): a refusal is
    // forgotten, and with it the token of a permission the desktop took back. Nothing happens
    // while an answer is awaited.
    virtual void ask_again() = 0;
    // Whether the desktop's answer is kept for the login session (its restore token).
    virtual bool remembered() const = 0;
};

// Starts the session at once, so that the desktop's dialog comes when the program starts rather
// than at the first transcript. Until the user answered, and after a refusal, pasting and typing
// fail with a message that says why, and the caller leaves the transcript on the clipboard. A
// session the desktop ends is started again. Answers arrive on the default main context; nothing
// here waits for them. Fails at once when the portal has no remote desktop.
quillet::Result<std::shared_ptr<RemoteDesktopKeyboard>> open_remote_desktop_keyboard();

}  // namespace platform::portal
