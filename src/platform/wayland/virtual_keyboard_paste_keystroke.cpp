// The paste chord through our virtual keyboard. The user's own keyboard is another keyboard of the
// seat with its own modifier state, and the compositor hands the focused application the state of
// whichever keyboard sent the last key: a modifier the user still holds does not join our chord,
// so nothing needs to be released around it.
#include "platform/paste_keystroke.h"
#include "platform/wayland/shared_virtual_keyboard.h"

namespace platform {

namespace {

class VirtualKeyboardPasteKeystroke : public PasteKeystroke {
public:
    explicit VirtualKeyboardPasteKeystroke(std::shared_ptr<wayland::VirtualKeyboard> keyboard)
        : keyboard_(std::move(keyboard)) {}

    quillet::Result<void> paste(PasteChord chord) override {
        auto& k = *keyboard_;
        bool shift = chord == PasteChord::ControlShiftV;
        k.key(wayland::KEY_CODE_LEFTCTRL, true);
        if (shift) k.key(wayland::KEY_CODE_LEFTSHIFT, true);
        k.key(wayland::KEY_CODE_V, true);
        k.key(wayland::KEY_CODE_V, false);
        if (shift) k.key(wayland::KEY_CODE_LEFTSHIFT, false);
        k.key(wayland::KEY_CODE_LEFTCTRL, false);
        if (auto done = k.sync(); !done) return quillet::fail(done.error().context("sending the paste chord"));
        return {};
    }

private:
    std::shared_ptr<wayland::VirtualKeyboard> keyboard_;
};

}  // namespace

quillet::Result<std::shared_ptr<PasteKeystroke>> open_wayland_paste_keystroke() {
    auto keyboard = wayland::shared_virtual_keyboard();
    if (!keyboard) return quillet::fail(keyboard.error());
    return std::shared_ptr<PasteKeystroke>(std::make_shared<VirtualKeyboardPasteKeystroke>(*keyboard));
}

}  // namespace platform
