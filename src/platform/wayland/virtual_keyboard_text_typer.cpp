// Typing through our virtual keyboard. Each character is found in the uploaded keymap (the user's
// layout) and typed with the modifiers that select its level sent as the held state, so no
// modifier key is pressed and nothing the user holds on their own keyboard mixes in (it is
// another keyboard of the seat). Characters the layout has no key for are put on keys it leaves
// empty, in a keymap uploaded for the time of the text; the user's layout is uploaded again
// afterwards. Unlike X11, where applications read a changed keyboard map whenever they get round
// to it, the compositor sends a client the keymap and the keys in order, so no key is read with
// the wrong map.
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <map>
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
        std::vector<std::uint32_t> syms, missing;
        for (char32_t cp : *points) {
            std::uint32_t sym = keysym_for(cp);
            if (sym == XKB_KEY_NoSymbol) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
                return quillet::fail(std::string("the character ") + name + " has no key symbol, so the text was not typed");
            }
            syms.push_back(sym);
            if (!k.find(sym) && std::find(missing.begin(), missing.end(), sym) == missing.end()) missing.push_back(sym);
        }
        std::map<std::uint32_t, wayland::KeyForSymbol> borrowed;
        if (!missing.empty()) {
            auto keys = k.borrow_keys(missing);
            if (!keys) return quillet::fail(keys.error().context("nothing was typed"));
            for (std::size_t i = 0; i < missing.size(); ++i) borrowed[missing[i]] = (*keys)[i];
        }
        auto typed = type_keys(k, syms, borrowed);
        // The user's layout comes back whatever happened: the keyboard stays ours for the session.
        if (!borrowed.empty()) {
            if (auto back = k.restore_keymap(); !back && typed) return quillet::fail(back.error().context("typing"));
        }
        if (!typed) return quillet::fail(typed.error());
        return TypedText{syms.size(), ""};
    }

private:
    static quillet::Result<void> type_keys(wayland::VirtualKeyboard& k, const std::vector<std::uint32_t>& syms,
                                           const std::map<std::uint32_t, wayland::KeyForSymbol>& borrowed) {
        std::uint32_t base = k.modifiers();
        for (std::size_t i = 0; i < syms.size(); ++i) {
            auto found = borrowed.count(syms[i]) ? borrowed.at(syms[i]) : *k.find(syms[i]);
            k.set_modifiers(base | found.modifiers);
            k.key(found.key, true);
            k.set_modifiers(base | found.modifiers);
            k.key(found.key, false);
            if ((i + 1) % KEYS_PER_SYNC == 0) {
                if (auto done = k.sync(); !done) return quillet::fail(done.error().context("typing"));
            }
        }
        if (auto done = k.sync(); !done) return quillet::fail(done.error().context("typing"));
        return {};
    }

    std::shared_ptr<wayland::VirtualKeyboard> keyboard_;
};

}  // namespace

quillet::Result<std::shared_ptr<TextTyper>> open_wayland_text_typer() {
    auto keyboard = wayland::shared_virtual_keyboard();
    if (!keyboard) return quillet::fail(keyboard.error());
    return std::shared_ptr<TextTyper>(std::make_shared<VirtualKeyboardTextTyper>(*keyboard));
}

}  // namespace platform
