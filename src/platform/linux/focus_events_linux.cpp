// The desktop's focus events: the active window from X11, focused elements from AT-SPI 2.
#include <memory>

#include "platform/focus_events.h"
#include "platform/linux/atspi_focus_events.h"
#include "platform/linux/x11_window_events.h"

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

}  // namespace

std::unique_ptr<FocusEvents> make_focus_events() { return std::make_unique<LinuxFocusEvents>(); }

}  // namespace platform
