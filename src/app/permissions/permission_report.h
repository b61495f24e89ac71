// The two permissions live dictation needs, as the terminal front end prints them before it
// starts listening.
#pragma once

#include <string>

#include <vector>

#include "platform/insertion_backends.h"
#include "platform/permissions.h"

namespace permissions {

struct PermissionReport {
    bool accessibility = false;  // trusted for global key events and the synthesized paste
    platform::MicPermission microphone = platform::MicPermission::Unknown;
    // Why accessibility is missing, in the desktop's terms; printed inside the hint.
    std::string accessibility_reason;
    // In a Wayland session: what serves the clipboard, the paste chord and typing, or why nothing
    // does; one line each after the two above. Empty on X11, where accessibility covers them.
    std::vector<platform::FacilityStatus> facilities = {};

    // Asks the operating system now; never prompts.
    static PermissionReport current();

    std::string text() const;
    void print() const;  // text() on standard output
};

// Whether the process may listen to global key events and synthesize the paste, without a
// prompt (there is none on X11).
bool prompt_for_accessibility();

}  // namespace permissions
