// The agent's settings window: opened from the tray at any stage (waiting for permissions, while
// the model loads, armed) and left open while the agent goes on; its closing is picked up by the
// agent's loop, which then applies the saved settings.
#pragma once

#include <memory>

#include "app/settings/settings_form.h"
#include "base/error.h"

namespace dictate {

class AgentSettingsWindow {
public:
    // Opens the window, or brings it to the front when it is open already. Only from the main thread.
    quillet::Result<void> open();
    // True once for each closing of the window; the window is let go of then.
    bool take_closed();
    bool is_open() const { return form_ != nullptr; }

private:
    std::unique_ptr<settings::OpenSettingsForm> form_;
    std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

}  // namespace dictate
