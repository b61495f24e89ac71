// A keyboard of our own on the compositor's seat (zwp_virtual_keyboard_v1), created once and kept:
// the first key after creating one can be lost while the compositor takes its keymap in, and a
// keyboard made per chord would lose it every time.
//
// The keymap uploaded is the user's full one (xkbcommon from the layout in use: the XKB_DEFAULT_*
// variables or the defaults), not a minimal one: with a keymap that only names the keys it sends,
// GTK 3 does not recognise chords. wlroots does not work the modifier state out from the keys a
// virtual keyboard sends, so after every key the state is sent as a real keyboard's would be.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/wayland/wayland_client.h"

namespace platform::wayland {

// Linux input event codes (linux/input-event-codes.h); a virtual keyboard speaks these, and xkb
// key codes are these plus 8.
inline constexpr std::uint32_t KEY_CODE_LEFTCTRL = 29;
inline constexpr std::uint32_t KEY_CODE_LEFTSHIFT = 42;
inline constexpr std::uint32_t KEY_CODE_V = 47;

// Where a character sits in the keymap: the key and the modifiers that select its level.
struct KeyForSymbol {
    std::uint32_t key = 0;        // evdev code
    std::uint32_t modifiers = 0;  // xkb modifier mask
};

class VirtualKeyboard {
public:
    // Creates the keyboard on `client`'s seat, uploads the keymap and waits until the compositor
    // has it. Fails with a message saying so when the compositor offers no virtual keyboards.
    static quillet::Result<std::unique_ptr<VirtualKeyboard>> create(std::unique_ptr<WaylandClient> client);
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // Presses or releases one key, then sends the modifier state that follows from it.
    void key(std::uint32_t evdev_code, bool pressed);
    // Sends `modifiers` (an xkb mask) as the held modifiers, whatever keys are down; typing uses it
    // to reach a character's level without pressing the modifier keys themselves.
    void set_modifiers(std::uint32_t modifiers);
    // The modifier state the keys sent so far leave.
    std::uint32_t modifiers() const;
    // The key that types `keysym`, preferring the fewest modifiers; nothing when the keymap lacks it.
    std::optional<KeyForSymbol> find(std::uint32_t keysym) const;
    // Waits until the compositor has handled everything sent.
    quillet::Result<void> sync();

    // For characters the layout has no key for: uploads the layout with `keysyms` added on keys it
    // leaves empty, and gives those keys in order. The compositor hands a client the new keymap
    // ahead of the keys that follow it, so they are read with it. Fails, changing nothing, when
    // the layout has fewer empty keys than `keysyms`.
    quillet::Result<std::vector<KeyForSymbol>> borrow_keys(const std::vector<std::uint32_t>& keysyms);
    // Uploads the user's layout again after borrow_keys.
    quillet::Result<void> restore_keymap();

private:
    struct State;
    explicit VirtualKeyboard(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The keyboard layout in use as xkbcommon names it ("us", "de(nodeadkeys)"): for reports.
std::string keyboard_layout_description();

}  // namespace platform::wayland
