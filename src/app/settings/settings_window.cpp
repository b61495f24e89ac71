#include "app/settings/settings_window.h"

#include "app/handlers.h"
#include "app/permissions/permission_report.h"

namespace settings {
namespace {

// The window's desktop access follows the backends this session and the saved hold-key source
// use, as dictation will: on Wayland that is the compositor and the key binding, not the X server.
FormServices session_services() {
    auto services = FormServices::system();
    services.desktop_access = [] {
        const auto report = permissions::desktop_report_for_saved_settings();
        return platform::DesktopAccess{report.desktop_ready(), report.accessibility_reason};
    };
    services.desktop_help = [] {
        const auto report = permissions::desktop_report_for_saved_settings();
        std::optional<std::string> x11_reason;
        if (report.x11_line) x11_reason = report.accessibility ? "" : report.accessibility_reason;
        return desktop_help(x11_reason, report.facilities_summary());
    };
    return services;
}

}  // namespace

quillet::Result<void> open_window() {
    auto opened = run_settings_form(platform::open_form_window, session_services());
    if (!opened) return quillet::fail(opened.error().context("cannot open the settings window"));
    return {};
}

quillet::Result<std::unique_ptr<OpenSettingsForm>> show_window(std::function<void()> closed) {
    auto shown = open_settings_form(platform::open_form_window, session_services(), std::move(closed));
    if (!shown) return quillet::fail(shown.error().context("cannot open the settings window"));
    return shown;
}

}  // namespace settings
