// The synthesized paste: one key chord posted to whatever has keyboard focus, as if the user had
// pressed it. Terminals take Control+V as a literal character, so they get Control+Shift+V.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"

namespace platform {

enum class PasteChord { ControlV, ControlShiftV };

// "Ctrl+V", "Ctrl+Shift+V": the chord as reports name it.
std::string_view paste_chord_label(PasteChord chord);

class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;
    // Presses and releases the chord once. Modifiers the user still holds are released first and
    // pressed again afterwards, so they do not turn the chord into another one.
    virtual quillet::Result<void> paste(PasteChord chord) = 0;
};

// Posts the chord through the X server's XTEST extension on a connection of its own.
quillet::Result<std::shared_ptr<PasteKeystroke>> open_system_paste_keystroke();
// Posts the chord through a keyboard of our own on a Wayland compositor that offers virtual
// keyboards (wlroots compositors); fails saying so where it offers none.
quillet::Result<std::shared_ptr<PasteKeystroke>> open_wayland_paste_keystroke();

}  // namespace platform
