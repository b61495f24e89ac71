/*
 * Settles which source of hold-key events to use, builds it, and words the hint that goes with it.
 * The order matters: Auto must be resolved first, because the later steps take the resolved value
 * and have no case of their own for Auto.
 */
#include "app/dictate/key_source_choice.h"

#include <cstdlib>
#include <string>

#include "platform/evdev/evdev_key_source.h"
#include "platform/portal/global_shortcuts_key_source.h"
#include "platform/ptt_bus.h"

namespace dictate {
namespace {

std::string_view env_or_empty(const char* name) {
    // getenv gives null for an unset variable, and a string_view must not be built from null. The
    // view points into the environment itself, so it is meant for use at once, not for keeping.
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

}  // namespace

common::HoldKeySource resolve_key_source(common::HoldKeySource chosen, std::string_view wayland_display,
                                         std::string_view session_type) {
    if (chosen != common::HoldKeySource::Auto) return chosen;
    // Either sign is enough: "wayland-0" with session type "x11" gives Ptt, while an empty display
    // with "tty" falls through to X11.
    if (!wayland_display.empty() || session_type == "wayland") return common::HoldKeySource::Ptt;
    return common::HoldKeySource::X11;
}

common::HoldKeySource resolve_key_source(common::HoldKeySource chosen) {
    return resolve_key_source(chosen, env_or_empty("WAYLAND_DISPLAY"), env_or_empty("XDG_SESSION_TYPE"));
}

std::unique_ptr<platform::RawKeySource> make_key_source(common::HoldKeySource resolved, voice_live::HoldKey key) {
    if (resolved == common::HoldKeySource::Ptt) return platform::make_ptt_key_source();
    // The portal source needs to know the key it imitates, so it gets the first of the key's codes
    // and its flag mask.
    if (resolved == common::HoldKeySource::Portal) {
        // The shortcut stands for the hold key: its activation arrives as that key going down.
        return platform::portal::make_global_shortcuts_key_source(voice_live::keycodes(key)[0],
                                                                  voice_live::flag_mask(key));
    }
    if (resolved == common::HoldKeySource::Evdev) return platform::make_evdev_key_source();
    // X11 ends here, and so would an Auto that was not resolved.
    return platform::make_system_key_source();
}

std::string key_source_hint(common::HoldKeySource resolved) {
    if (resolved == common::HoldKeySource::Portal) {
        return "listening for the \"Push to talk\" shortcut registered with your desktop (change its keys in the "
               "desktop's shortcut settings)";
    }
    // X11 and Evdev read the keyboard itself and need no hint.
    if (resolved != common::HoldKeySource::Ptt) return {};
    return "listening for `quillet-voice ptt press` / `ptt release` (or `ptt toggle`) from a key binding of your "
           "desktop";
}

}  // namespace dictate
