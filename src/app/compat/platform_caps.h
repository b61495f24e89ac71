// Which dictation features this platform offers, and the notes printed for the missing ones.
#pragma once

#include <string>
#include <vector>

namespace compat {

struct PlatformCaps {
    bool hold_to_talk = false;
    bool paste_keystroke = false;
    bool ax_text_write = false;
    bool listening_indicator = false;
    bool frontmost_app = false;
    bool secure_field_detection = false;
    bool status_item = false;

    static PlatformCaps macos();
    // X11: XInput2 hold key, XTEST paste, GTK HUD, EWMH active window, AT-SPI password roles,
    // an AppIndicator tray item.
    static PlatformCaps linux_x11();

    std::vector<std::string> gaps() const;
};

}  // namespace compat
