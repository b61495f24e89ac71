// The paste chord through XTEST. The hold key (or any other modifier) may still be physically
// down when the transcript arrives; the focused application would then see Alt+Control+V or the
// like, so every held modifier is released first and pressed again afterwards. Lock keys are left
// alone: pressing them again would toggle them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <vector>

#include "platform/injected_keys.h"
#include "platform/linux/x11_connection_loss.h"
#include "platform/linux/x11_held_modifiers.h"
#include "platform/paste_keystroke.h"

namespace platform {

namespace {

// How long our key source may take to read the injected keys back. The main loop is pumped
// while the clipboard waits for the paste to fetch it, so they normally come back within a few
// milliseconds; the margin is for a loaded machine.
constexpr std::chrono::seconds kInjectedKeysExpire{3};

constexpr const char* CONNECTION_LOST = "the connection to the X server was lost";

class XTestPasteKeystroke : public PasteKeystroke {
public:
    explicit XTestPasteKeystroke(Display* display) : display_(display) {
        survive_connection_loss(
            display_, [](Display*, void* self) { static_cast<XTestPasteKeystroke*>(self)->lost_ = true; }, this);
    }
    ~XTestPasteKeystroke() override {
        XCloseDisplay(display_);
        forget_connection(display_);
    }

    quillet::Result<void> paste(PasteChord chord) override {
        install_io_error_handler();
        KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
        KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
        KeyCode v = XKeysymToKeycode(display_, XK_v);
        if (lost_) return quillet::fail(CONNECTION_LOST);
        if (control == 0) return quillet::fail("the keyboard map has no key for Control_L");
        if (shift == 0 && chord == PasteChord::ControlShiftV) {
            return quillet::fail("the keyboard map has no key for Shift_L");
        }
        if (v == 0) return quillet::fail("the keyboard map has no key for V");

        std::vector<InjectedKey> keys;
        auto add = [&keys](KeyCode key, bool press) { keys.push_back({static_cast<int>(key), press}); };
        auto held = held_modifier_keys(display_);
        for (KeyCode key : held) add(key, false);
        add(control, true);
        if (chord == PasteChord::ControlShiftV) add(shift, true);
        add(v, true);
        add(v, false);
        if (chord == PasteChord::ControlShiftV) add(shift, false);
        add(control, false);
        for (KeyCode key : held) add(key, true);

        // Written down before the first key leaves, so our own key source can tell these from
        // the user's keys when they come back to it.
        injected_key_ledger().expect(keys, InjectedKeyLedger::Clock::now() + kInjectedKeysExpire);
        for (const auto& key : keys) {
            XTestFakeKeyEvent(display_, static_cast<KeyCode>(key.keycode), key.press ? True : False, CurrentTime);
        }
        XSync(display_, False);
        if (lost_) return quillet::fail(CONNECTION_LOST);
        return {};
    }

private:
    Display* display_;
    bool lost_ = false;  // set by Xlib, on this thread, when the server went away
};

}  // namespace

quillet::Result<std::shared_ptr<PasteKeystroke>> open_system_paste_keystroke() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return quillet::fail("cannot open the X display for the synthesized paste (is DISPLAY set?)");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return quillet::fail("the X server has no XTEST extension, so no paste keystroke can be sent");
    }
    return std::shared_ptr<PasteKeystroke>(std::make_shared<XTestPasteKeystroke>(display));
}

}  // namespace platform
