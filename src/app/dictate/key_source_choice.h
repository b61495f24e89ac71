// Which hold-key source a dictation front end listens to, decided once at start.
#pragma once

#include <memory>
#include <string_view>

#include "app/common/choices.h"
#include "live/hold_key.h"
#include "platform/raw_key_source.h"

namespace dictate {

// What Auto means in this session: the ptt command when the session is Wayland (WAYLAND_DISPLAY
// set, or XDG_SESSION_TYPE "wayland"), where no program sees other programs' keys; the X11
// keyboard otherwise. Any other choice stays as chosen. The arguments are the two variables'
// values, empty when unset.
common::HoldKeySource resolve_key_source(common::HoldKeySource chosen, std::string_view wayland_display,
                                         std::string_view session_type);

// resolve_key_source with this process's environment.
common::HoldKeySource resolve_key_source(common::HoldKeySource chosen);

// The source itself, not started yet, for the hold key `key`.
std::unique_ptr<platform::RawKeySource> make_key_source(common::HoldKeySource resolved, voice_live::HoldKey key);

// A line for the ready text saying how to drive a source that is not the keyboard; empty for the
// keyboard.
std::string key_source_hint(common::HoldKeySource resolved);

}  // namespace dictate
