/*
 * Sends key events, modifier masks and keymaps to the compositor, while a local xkbcommon state
 * follows the same keys to work out the modifiers. create() builds the connection, compiled
 * keymap, state and keyboard in that order and uploads the keymap before a key can be sent.
 * Requests are only queued, so a broken connection shows up at sync() or another round trip. After
 * borrow_keys() the caller types with the keys it got and then calls restore_keymap().
 */
#include "platform/wayland/virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/wayland/virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// xkb numbers keys from 8 up; evdev from 0.
constexpr std::uint32_t XKB_EVDEV_OFFSET = 8;
constexpr std::uint32_t KEYMAP_FORMAT_XKB_V1 = WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1;

// Cut to 32 bits, so the value wraps to 0 about every 49.7 days; only differences between
// timestamps carry meaning.
std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// An fd holding `text` with its terminating NUL, as the keymap request wants it.
int keymap_fd(const std::string& text) {
    int fd = memfd_create("quillet-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const char* at = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace

struct VirtualKeyboard::State {
    std::unique_ptr<WaylandClient> client;
    std::string keymap_text;  // the user's layout, as uploaded
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;

    // The keyboard goes first, while client still holds the connection: members are destroyed
    // after this body runs. The destroy request is only queued, hence the flush. The null checks
    // let a half-built State from a failed create() pass through here.
    ~State() {
        if (keyboard) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
            wl_display_flush(client->display());
        }
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }

    // Hands `text` to the compositor as the keyboard's keymap.
    quillet::Result<void> upload(const std::string& text) {
        int fd = keymap_fd(text);
        if (fd < 0) return quillet::fail(std::string("cannot hand the keymap over: ") + std::strerror(errno));
        zwp_virtual_keyboard_v1_keymap(keyboard, KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(text.size() + 1));
        // libwayland duplicates the descriptor when it queues the request, so our copy can be
        // closed at once.
        close(fd);
        return {};
    }

    void send_modifiers() {
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
    }
};

VirtualKeyboard::VirtualKeyboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
VirtualKeyboard::~VirtualKeyboard() = default;

quillet::Result<std::unique_ptr<VirtualKeyboard>> VirtualKeyboard::create(std::unique_ptr<WaylandClient> client) {
    if (!client->virtual_keyboards()) {
        return quillet::fail(
            "the Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1), so no keys can be "
            "sent");
    }
    auto s = std::make_unique<State>();
    s->client = std::move(client);
    s->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!s->context) return quillet::fail("cannot start xkbcommon");
    // Null names: xkbcommon takes the XKB_DEFAULT_* variables, else its defaults.
    s->keymap = xkb_keymap_new_from_names(s->context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!s->keymap) return quillet::fail("cannot compile the keyboard layout " + keyboard_layout_description());
    s->state = xkb_state_new(s->keymap);
    if (!s->state) return quillet::fail("cannot start xkbcommon's keyboard state");
    char* text = xkb_keymap_get_as_string(s->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) return quillet::fail("cannot write the keyboard layout out");
    s->keymap_text = text;
    std::free(text);
    s->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(s->client->virtual_keyboards(),
                                                                           s->client->seat());
    if (auto sent = s->upload(s->keymap_text); !sent) return quillet::fail(sent.error());
    // The keymap is in once the compositor has handled the request; a refused keyboard ends the
    // connection, which the round trip reports.
    if (auto done = s->client->roundtrip(); !done) {
        return quillet::fail(done.error().context("creating the virtual keyboard"));
    }
    return std::unique_ptr<VirtualKeyboard>(new VirtualKeyboard(std::move(s)));
}

// The event goes out first, then the local state takes it in, then the resulting masks follow.
// Left Ctrl is sent as 29 but fed to xkbcommon as 37, because of the offset of 8.
void VirtualKeyboard::key(std::uint32_t evdev_code, bool pressed) {
    zwp_virtual_keyboard_v1_key(state_->keyboard, now_ms(), evdev_code,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state_->state, evdev_code + XKB_EVDEV_OFFSET, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    state_->send_modifiers();
}

// Leaves the local state alone: modifiers() does not change, and the next key() sends the masks
// worked out from the keys over this one. It therefore has to be called before each key event that
// needs it, release included.
void VirtualKeyboard::set_modifiers(std::uint32_t modifiers) {
    zwp_virtual_keyboard_v1_modifiers(state_->keyboard, modifiers, 0, 0, 0);
}

std::uint32_t VirtualKeyboard::modifiers() const {
    return xkb_state_serialize_mods(state_->state, XKB_STATE_MODS_EFFECTIVE);
}

// Searches the keys and levels of the first layout only and keeps the mask with the fewest bits.
// The comparison is strict, so on a tie the first found stays: 0x1 replaces 0x81, but a later 0x2
// does not replace 0x1.
std::optional<KeyForSymbol> VirtualKeyboard::find(std::uint32_t keysym) const {
    std::optional<KeyForSymbol> best;
    int best_bits = 0;
    xkb_keymap* keymap = state_->keymap;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        if (code < XKB_EVDEV_OFFSET) continue;
        xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            int n = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
            // Levels that yield no symbol, or several at once, cannot type just this one.
            if (n != 1 || syms[0] != keysym) continue;
            xkb_mod_mask_t masks[8];
            std::size_t found = xkb_keymap_key_get_mods_for_level(keymap, code, 0, level, masks, 8);
            for (std::size_t i = 0; i < found; ++i) {
                int bits = __builtin_popcount(masks[i]);
                if (!best || bits < best_bits) {
                    best = KeyForSymbol{code - XKB_EVDEV_OFFSET, masks[i]};
                    best_bits = bits;
                }
            }
        }
    }
    return best;
}

quillet::Result<void> VirtualKeyboard::sync() { return state_->client->roundtrip(); }

// Pairs the keysyms, in order, with keys that have a name but no layout, and adds a line for each
// to a copy of the user's keymap text. state_->keymap stays as it was, so find() does not know the
// borrowed keys and the caller has to use the list returned. The checks come before the upload, so
// a refusal here leaves the compositor's keymap alone.
quillet::Result<std::vector<KeyForSymbol>> VirtualKeyboard::borrow_keys(const std::vector<std::uint32_t>& keysyms) {
    xkb_keymap* keymap = state_->keymap;
    std::vector<KeyForSymbol> keys;
    std::string added;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap) && keys.size() < keysyms.size(); ++code) {
        const char* name = xkb_keymap_key_get_name(keymap, code);
        if (code < XKB_EVDEV_OFFSET || !name || xkb_keymap_num_layouts_for_key(keymap, code) != 0) continue;
        char sym_name[64];
        if (xkb_keysym_get_name(keysyms[keys.size()], sym_name, sizeof sym_name) <= 0) {
            return quillet::fail("a character has no keysym name");
        }
        added += std::string("\tkey <") + name + "> { [ " + sym_name + " ] };\n";
        // One symbol means one level, so no modifier is needed; xkb code 100 is returned as evdev
        // 92.
        keys.push_back({code - XKB_EVDEV_OFFSET, 0});
    }
    if (keys.size() < keysyms.size()) {
        return quillet::fail("the text holds " + std::to_string(keysyms.size()) +
                             " different characters the keyboard layout has no key for; at most " +
                             std::to_string(keys.size()) + " can be typed at once");
    }
    // The symbols section is the one that ends at the first line holding only "};" after it.
    std::string text = state_->keymap_text;
    auto symbols = text.find("xkb_symbols");
    auto end = symbols == std::string::npos ? symbols : text.find("\n};", symbols);
    if (end == std::string::npos) return quillet::fail("the keymap has no symbols section to add keys to");
    // end is the newline before the closing "};", so end + 1 puts the new lines just ahead of it,
    // still inside the section.
    text.insert(end + 1, added);
    // Checked here rather than by the compositor, which would end our connection over it.
    xkb_keymap* extended =
        xkb_keymap_new_from_string(state_->context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!extended) return quillet::fail("the keyboard layout with the extra characters does not compile");
    xkb_keymap_unref(extended);
    if (auto sent = state_->upload(text); !sent) return quillet::fail(sent.error());
    return keys;
}

// Sends the same text create() uploaded, so nothing is compiled again. On success the compositor
// has already handled it, because of the sync.
quillet::Result<void> VirtualKeyboard::restore_keymap() {
    if (auto sent = state_->upload(state_->keymap_text); !sent) return sent;
    return sync();
}

// Reads the environment alone, so create() can name the layout even when it failed to compile. An
// empty variable counts as unset.
std::string keyboard_layout_description() {
    const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
    const char* variant = std::getenv("XKB_DEFAULT_VARIANT");
    std::string text = layout && *layout ? layout : "us";
    if (variant && *variant) text += "(" + std::string(variant) + ")";
    return text;
}

}  // namespace platform::wayland
