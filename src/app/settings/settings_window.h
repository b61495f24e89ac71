// The desktop's settings window, opened for a caller whose own main loop keeps running.
#pragma once

#include <functional>
#include <memory>

#include "app/settings/settings_form.h"
#include "base/error.h"

namespace settings {

// Shows the window and returns at once; see open_settings_form.
quillet::Result<std::unique_ptr<OpenSettingsForm>> show_window(std::function<void()> closed);

}  // namespace settings
