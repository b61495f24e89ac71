/*
 * Names menu events and supplies the maker that hides the tray menu behind the StatusUi interface.
 */
#include "app/dictate/status_ui.h"

#include "app/dictate/menu_bar.h"
#include "platform/tray.h"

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

StatusUiMaker status_ui_maker() {
    // Nothing is opened until the maker is called, and that call has to come from the main thread,
    // or MenuBar::create fails.
    return []() -> quillet::Result<std::unique_ptr<StatusUi>> {
        auto bar = MenuBar::create(platform::open_tray);
        if (!bar) return quillet::Unexpected(bar.error());
        return std::unique_ptr<StatusUi>(std::move(*bar));
    };
}

}  // namespace dictate
