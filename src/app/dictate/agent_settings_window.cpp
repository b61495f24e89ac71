#include "app/dictate/agent_settings_window.h"

#include "app/settings/settings_window.h"
#include "platform/process.h"

namespace dictate {

quillet::Result<void> AgentSettingsWindow::open() {
    if (!platform::is_main_thread()) return quillet::fail("the settings window must be opened from the main thread");
    if (form_) {
        form_->present();
        return {};
    }
    // Closing is only noted here: the window's own event is still being handled when it closes.
    auto shown = settings::show_window([closed = closed_] { *closed = true; });
    if (!shown) return quillet::fail(std::move(shown).error());
    form_ = std::move(*shown);
    return {};
}

bool AgentSettingsWindow::take_closed() {
    if (!*closed_) return false;
    *closed_ = false;
    form_.reset();
    return true;
}

}  // namespace dictate
