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
        if (!wayland_) return read_active_window();
        auto named = wayland::identify_wayland_application(std::nullopt);
        if (named.app) return named;
        // No compositor names its focused window (GNOME): the accessible window the compositor
        // activated names the process, as long as the element is then read from that same process.
        if (auto pid = active_window_process_atspi()) return wayland::identify_wayland_application(*pid);
        return named;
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
