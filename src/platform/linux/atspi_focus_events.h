// Keyboard focus moving between elements, from the AT-SPI 2 accessibility bus.
#pragma once

#include <memory>

#include "platform/focus_events.h"

namespace platform {

class AtspiFocusEvents {
public:
    virtual ~AtspiFocusEvents() = default;
    // Returns at once. The bus is looked for off the main thread; once it answered, focus changes
    // are delivered on the default main context (FocusEventsLive says when, or why never).
    virtual void start(FocusEventSink sink) = 0;
};

std::unique_ptr<AtspiFocusEvents> make_atspi_focus_events();

}  // namespace platform
