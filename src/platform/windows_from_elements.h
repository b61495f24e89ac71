// Window changes for a desktop whose window manager announces none to other programs (Wayland):
// the application of the element that gained keyboard focus is taken as the active window, and
// announced just before that element, so that whoever follows the focus sees a window change
// and then a focused element of that window, as on X11. Element events pass through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/focus_events.h"

namespace platform {

// The application a process is (Wayland: the compositor's focused window or the executable).
using IdentifyApplication = std::function<FrontmostRead(std::optional<std::int64_t> pid)>;

class WindowsFromElements final : public FocusEvents {
public:
    WindowsFromElements(std::unique_ptr<FocusEvents> elements, IdentifyApplication identify);

    // Window changes are followed from the start (they come with the elements); element changes
    // as soon as `elements` says so.
    void start(FocusEventSink sink) override;
    // Nothing is held back: every window change went out with its element.
    void catch_up() override;

private:
    void on_element(const FocusEventSink& sink, const FocusEvent& event);

    std::unique_ptr<FocusEvents> elements_;
    IdentifyApplication identify_;
    std::optional<std::int64_t> window_pid_;  // the process announced as the active window
};

}  // namespace platform
