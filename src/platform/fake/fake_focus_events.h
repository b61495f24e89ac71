// Focus events under a test's control: the test emits what the desktop would have reported, and
// can see whether the owner asked to catch up.
#pragma once

#include <utility>

#include "platform/focus_events.h"

namespace platform {

class FakeFocusEvents final : public FocusEvents {
public:
    void start(FocusEventSink sink) override { sink_ = std::move(sink); }
    void catch_up() override {
        ++catch_ups;
        if (on_catch_up) on_catch_up();
    }

    // Delivers as the desktop would (on the caller's thread).
    void emit(const FocusEvent& event) {
        if (sink_) sink_(event);
    }
    void go_live() {
        emit(FocusEventsLive{FocusEventsLive::Kind::Windows, true, {}});
        emit(FocusEventsLive{FocusEventsLive::Kind::Elements, true, {}});
    }

    bool started() const { return static_cast<bool>(sink_); }
    int catch_ups = 0;
    // Runs inside catch_up: a window change the display had made but not yet delivered.
    std::function<void()> on_catch_up;

private:
    FocusEventSink sink_;
};

}  // namespace platform
