// The two permissions live dictation needs, as the terminal front end prints them before it
// starts listening.
#pragma once

#include <string>

#include <vector>

#include "app/common/choices.h"
#include "live/hold_key.h"
#include "platform/insertion_backends.h"
#include "platform/permissions.h"

namespace permissions {

struct PermissionReport {
    bool accessibility = false;  // the X server offers what the backends in use need of it
    platform::MicPermission microphone = platform::MicPermission::Unknown;
    // Why accessibility is missing, in the desktop's terms; printed inside the hint.
    std::string accessibility_reason;
    // Every facility the X server does not serve: the hold key from a key binding or the keyboard
    // devices, and in a Wayland session the clipboard, the paste chord and typing; one line each
    // (with what the user must do under it) after the two above. Empty on an X11 desktop with the
    // X11 keyboard, where accessibility covers them.
    std::vector<platform::FacilityStatus> facilities = {};
    // Whether anything goes through the X server, so that the accessibility line applies.
    bool x11_line = true;

    // Everything dictation cannot run without is there (the microphone aside).
    bool desktop_ready() const;
    // The facilities' lines for a window ("Hold key: ... -- do this"), one per line; empty where
    // the accessibility line alone tells it (an X11 desktop with the X11 keyboard).
    std::string facilities_summary() const;

    // Asks the operating system now, for the backends that serve `key_source` (resolved as in
    // this session) and `hold_key`; never prompts.
    static PermissionReport current(common::HoldKeySource key_source, voice_live::HoldKey hold_key);
    // The same for the defaults: the session's own hold-key source, left Alt.
    static PermissionReport current();

    std::string text() const;
    void print() const;  // text() on standard output
};

// Whether the desktop serves what the saved settings' hold key and this session's insertion
// need (the defaults when the settings cannot be read): the accessibility step of the
// onboarding and the agent's diagnostics ask this.
bool desktop_ready_for_saved_settings();
// The report for the saved settings' hold key (the microphone left Unknown, unasked).
PermissionReport desktop_report_for_saved_settings();

// Whether the process may listen to global key events and synthesize the paste, without a
// prompt (there is none on X11).
bool prompt_for_accessibility();

}  // namespace permissions
