// What dictation needs from the desktop, decided by the backends chosen at start: the X server
// only for what it serves (the keyboard for the hold key, XTEST for the paste), the compositor's
// protocols on Wayland, the keyboards under /dev/input for evdev. The decision is a pure function
// of the facts, so every combination can be checked without a desktop.
#pragma once

#include <vector>

#include "app/common/choices.h"
#include "app/permissions/permission_report.h"
#include "live/hold_key.h"
#include "platform/insertion_backends.h"
#include "platform/permissions.h"
#include "platform/session_choice.h"

namespace permissions {

// What the X server must offer; both false when nothing goes through it.
platform::X11Needs x11_needs(common::HoldKeySource key_source, platform::SessionKind session);

struct DesktopFacts {
    common::HoldKeySource key_source = common::HoldKeySource::X11;  // resolved: X11, Ptt, Evdev or Portal
    platform::SessionKind session = platform::SessionKind::X11;
    voice_live::HoldKey hold_key = voice_live::DEFAULT_HOLD_KEY;
    platform::DesktopAccess x11 = {};    // the X server's answer for x11_needs(); unused when it needs nothing
    platform::DesktopAccess evdev = {};  // whether a keyboard under /dev/input reads; only for Evdev
    std::vector<platform::FacilityStatus> insertion = {};  // Wayland: what serves each insertion facility
    platform::DesktopAccess shortcuts = {};  // whether the portal has global shortcuts; only for Portal
};

// The report for these facts: the X11 access line where the X server serves something (on an
// X11 desktop with the X11 keyboard, exactly that line), then one line per other facility with
// what serves it and what the user must do.
PermissionReport assess_desktop(const DesktopFacts& facts, platform::MicPermission microphone);

// The facts of this session for a resolved key source, asked of the desktop now.
DesktopFacts current_desktop_facts(common::HoldKeySource key_source, voice_live::HoldKey hold_key);

// The binding line a sway user adds for the hold key; empty for a key no desktop can bind (fn).
std::string sway_binding(voice_live::HoldKey hold_key);

}  // namespace permissions
