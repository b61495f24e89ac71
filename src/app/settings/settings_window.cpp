#include "app/handlers.h"
#include "app/settings/settings_form.h"

namespace settings {

quillet::Result<void> open_window() {
    auto opened = run_settings_form(platform::open_form_window, FormServices::system());
    if (!opened) return quillet::fail(opened.error().context("cannot open the settings window"));
    return {};
}

}  // namespace settings
