// The two permissions live dictation needs, as the terminal front end prints them before it
// starts listening.
#pragma once

#include <string>

#include "platform/permissions.h"

namespace permissions {

struct PermissionReport {
    bool accessibility = false;  // trusted for global key events and the synthesized paste
    platform::MicPermission microphone = platform::MicPermission::Unknown;
    // Why accessibility is missing, in the desktop's terms; printed inside the hint.
    std::string accessibility_reason;

    // Asks the operating system now; never prompts.
    static PermissionReport current();

    std::string text() const;
    void print() const;  // text() on standard output
};

// Whether the process may listen to global key events and synthesize the paste, without a
// prompt (there is none on X11).
bool prompt_for_accessibility();

}  // namespace permissions
