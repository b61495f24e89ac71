// The active window followed through PropertyNotify of _NET_ACTIVE_WINDOW on the root window.
#pragma once

#include <functional>
#include <memory>

#include "platform/focus_events.h"

namespace platform {

class X11WindowEvents {
public:
    virtual ~X11WindowEvents() = default;
    // Delivers the active window at once, then each change, on the default main context; a
    // connection that cannot be made or is lost is reported as FocusEventsLive (not live).
    virtual void start(FocusEventSink sink) = 0;
    // One round trip, then whatever changes it flushed out are delivered before returning.
    virtual void catch_up() = 0;
};

std::unique_ptr<X11WindowEvents> make_x11_window_events();

}  // namespace platform
