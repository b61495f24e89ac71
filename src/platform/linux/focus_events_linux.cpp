// The desktop's focus events: on X11 the active window from the window manager and focused
// elements from AT-SPI 2; on Wayland, where no window manager property exists, AT-SPI 2 alone,
// the active window following the focused element's process.
#include <memory>

#include "platform/focus_events.h"
#include "platform/linux/atspi_focus_events.h"
#include "platform/linux/x11_window_events.h"
#include "platform/session_choice.h"
#include "platform/wayland/wayland_app_identity.h"
#include "platform/windows_from_elements.h"

namespace platform {

namespace {

class LinuxFocusEvents final : public FocusEvents {
public:
    void start(FocusEventSink sink) override {
        windows_->start(sink);
        elements_->start(std::move(sink));
    }
    void catch_up() override { windows_->catch_up(); }

private:
    std::unique_ptr<X11WindowEvents> windows_ = make_x11_window_events();
    std::unique_ptr<AtspiFocusEvents> elements_ = make_atspi_focus_events();
};

class AtspiOnlyFocusEvents final : public FocusEvents {
public:
    void start(FocusEventSink sink) override { elements_->start(std::move(sink)); }
    void catch_up() override {}

private:
    std::unique_ptr<AtspiFocusEvents> elements_ = make_atspi_focus_events();
};

}  // namespace

std::unique_ptr<FocusEvents> make_focus_events() {
    auto session = choose_session(SessionHints::from_environment());
    if (session && *session == SessionKind::Wayland) {
        return std::make_unique<WindowsFromElements>(std::make_unique<AtspiOnlyFocusEvents>(),
                                                     &wayland::identify_wayland_application);
    }
    return std::make_unique<LinuxFocusEvents>();
}

}  // namespace platform
