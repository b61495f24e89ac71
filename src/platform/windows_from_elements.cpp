#include "platform/windows_from_elements.h"

#include <utility>

namespace platform {

WindowsFromElements::WindowsFromElements(std::unique_ptr<FocusEvents> elements, IdentifyApplication identify)
    : elements_(std::move(elements)), identify_(std::move(identify)) {}

void WindowsFromElements::start(FocusEventSink sink) {
    sink(FocusEventsLive{FocusEventsLive::Kind::Windows, true, {}});
    elements_->start([this, sink](const FocusEvent& event) { on_element(sink, event); });
}

void WindowsFromElements::catch_up() { elements_->catch_up(); }

void WindowsFromElements::on_element(const FocusEventSink& sink, const FocusEvent& event) {
    const auto* changed = std::get_if<FocusedElementChanged>(&event);
    // Only a change of process is announced: the application (and so the kind of text it takes)
    // is what the window stands for here, and it does not change while focus moves inside it.
    if (changed && changed->focused && changed->pid && changed->pid != window_pid_ && *changed->pid > 0) {
        window_pid_ = changed->pid;
        sink(ActiveWindowChanged{static_cast<std::uint64_t>(*changed->pid), identify_(changed->pid)});
    }
    sink(event);
}

}  // namespace platform
