// Typing through our virtual keyboard. Each character is found in the uploaded keymap (the user's
// layout) and typed with the modifiers that select its level sent as the held state, so no
// modifier key is pressed and nothing the user holds on their own keyboard mixes in (it is
// another keyboard of the seat). A character the layout cannot type fails the whole text before
// the first key, so the user never gets half a transcript.
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <vector>

#include "platform/text_typer.h"
#include "platform/wayland/shared_virtual_keyboard.h"

namespace platform {

namespace {

// Keys sent before we wait for the compositor to catch up: a long text must not pile up in the
// socket faster than the compositor and the focused application read it.
constexpr std::size_t KEYS_PER_SYNC = 32;

std::uint32_t keysym_for(char32_t cp) {
    if (cp == U'\n') return XKB_KEY_Return;
    if (cp == U'\t') return XKB_KEY_Tab;
    return xkb_utf32_to_keysym(cp);
}

class VirtualKeyboardTextTyper : public TextTyper {
public:
    explicit VirtualKeyboardTextTyper(std::shared_ptr<wayland::VirtualKeyboard> keyboard)
        : keyboard_(std::move(keyboard)) {}

    quillet::Result<TypedText> type_text(std::string_view utf8) override {
        auto points = typable_code_points(utf8);
        if (!points) return quillet::fail(points.error());
        auto& k = *keyboard_;
        std::vector<wayland::KeyForSymbol> keys;
        keys.reserve(points->size());
        for (char32_t cp : *points) {
            auto key = k.find(keysym_for(cp));
            if (!key) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
                return quillet::fail(std::string("the keyboard layout ") + wayland::keyboard_layout_description() +
                                     " has no key for " + name + ", so the text was not typed");
            }
            keys.push_back(*key);
        }
        std::uint32_t base = k.modifiers();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            k.set_modifiers(base | keys[i].modifiers);
            k.key(keys[i].key, true);
            k.set_modifiers(base | keys[i].modifiers);
            k.key(keys[i].key, false);
            if ((i + 1) % KEYS_PER_SYNC == 0) {
                if (auto done = k.sync(); !done) return quillet::fail(done.error().context("typing"));
            }
        }
        if (auto done = k.sync(); !done) return quillet::fail(done.error().context("typing"));
        return TypedText{keys.size(), ""};
    }

private:
    std::shared_ptr<wayland::VirtualKeyboard> keyboard_;
};

}  // namespace

quillet::Result<std::shared_ptr<TextTyper>> open_wayland_text_typer() {
    auto keyboard = wayland::shared_virtual_keyboard();
    if (!keyboard) return quillet::fail(keyboard.error());
    return std::shared_ptr<TextTyper>(std::make_shared<VirtualKeyboardTextTyper>(*keyboard));
}

}  // namespace platform
