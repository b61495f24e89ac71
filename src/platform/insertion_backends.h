// The clipboard, paste chord and typing backends for the session in use, chosen once at start.
// On Wayland each facility takes the compositor's protocol where it offers one and Xwayland
// where it does not; a paste chord nothing can send is a backend that says why on every paste,
// so insertion leaves the transcript on the clipboard for the user instead of failing to start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/session_choice.h"
#include "platform/text_typer.h"

namespace platform {

// One facility and what serves it, for the permission report.
struct FacilityStatus {
    std::string facility;  // "Clipboard", "Paste keystroke", "Typing"
    bool available = false;
    std::string backend;  // what serves it ("Wayland wlr-data-control"), or why nothing does
    bool required = false;  // dictation cannot run without it (a paste chord can be done by hand)
    std::string action = {};  // the one thing the user must do, shown under the line; empty when nothing
};

struct InsertionBackends {
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<PasteKeystroke> keystroke;
    std::shared_ptr<TextTyper> typer;
    std::vector<FacilityStatus> facilities;
    // Pasting cannot be relied on (the clipboard of a native window is out of reach): type instead.
    bool type_instead = false;
};

// Fails only when there is no clipboard at all.
quillet::Result<InsertionBackends> open_insertion_backends(SessionKind session);

// What would serve each facility in a Wayland session, asked of the compositor without creating
// anything on it.
std::vector<FacilityStatus> probe_wayland_facilities();

}  // namespace platform
