#include "app/settings/settings_window.h"

#include "app/handlers.h"

namespace settings {

quillet::Result<void> open_window() {
    auto opened = run_settings_form(platform::open_form_window, FormServices::system());
    if (!opened) return quillet::fail(opened.error().context("cannot open the settings window"));
    return {};
}

quillet::Result<std::unique_ptr<OpenSettingsForm>> show_window(std::function<void()> closed) {
    auto shown = open_settings_form(platform::open_form_window, FormServices::system(), std::move(closed));
    if (!shown) return quillet::fail(shown.error().context("cannot open the settings window"));
    return shown;
}

}  // namespace settings
