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
    // A process is one window here: the same process focusing another of its elements (or
    // another of its windows) keeps the window, as a window manager would not announce it either
    // for a focus move inside one window.
    if (changed && changed->focused && changed->pid && changed->pid != window_pid_ && *changed->pid > 0) {
        window_pid_ = changed->pid;
        sink(ActiveWindowChanged{static_cast<std::uint64_t>(*changed->pid), identify_(changed->pid)});
    }
    sink(event);
}

}  // namespace platform
