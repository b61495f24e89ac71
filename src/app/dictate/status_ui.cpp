#include "app/dictate/status_ui.h"

namespace dictate {

const char* debug_name(MenuEvent event) {
    switch (event) {
        case MenuEvent::ToggleArmed: return "ToggleArmed";
        case MenuEvent::OpenSettings: return "OpenSettings";
        case MenuEvent::Quit: return "Quit";
        case MenuEvent::CheckForUpdates: return "CheckForUpdates";
    }
    return "ToggleArmed";
}

// The tray is not part of this build yet: the agent runs with the silent status UI.
StatusUiMaker status_ui_maker() { return {}; }

}  // namespace dictate
