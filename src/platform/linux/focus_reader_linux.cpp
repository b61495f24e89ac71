// The desktop's focus reader: the active window from X11 (on Wayland: the compositor's focused
// window where it names one), AT-SPI 2 for the focused element. Every read opens its own
// connections, so reads may run on any number of threads at once.
#include <memory>

#include "platform/focus_reader.h"
#include "platform/linux/atspi_focused_element.h"
#include "platform/linux/x11_active_window.h"
#include "platform/session_choice.h"
#include "platform/wayland/wayland_app_identity.h"

namespace platform {

namespace {

class LinuxFocusReader final : public FocusReader {
public:
    explicit LinuxFocusReader(bool wayland) : wayland_(wayland) {}
    FrontmostRead read_frontmost() override {
        return wayland_ ? wayland::identify_wayland_application(std::nullopt) : read_active_window();
    }
    FocusedElementRead read_focused_element(std::optional<std::int64_t> pid) override {
        return read_focused_element_atspi(pid);
    }

private:
    bool wayland_;
};

}  // namespace

std::shared_ptr<FocusReader> make_focus_reader() {
    auto session = choose_session(SessionHints::from_environment());
    return std::make_shared<LinuxFocusReader>(session && *session == SessionKind::Wayland);
}

}  // namespace platform
