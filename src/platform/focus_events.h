// Focus changes as the desktop reports them, so that the focus at any moment is known without
// asking every application again: the active window changing, and an element gaining or losing
// keyboard focus (with its role and states, read when the change arrived). Delivered on the main
// context of the thread that started the source (the dictation loop's thread).
//
// Events say nothing about what was missed: a source that cannot follow one kind of change says
// so with FocusEventsLive, and its owner then falls back to reading the focus directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/focus_reader.h"

namespace platform {

// The window manager named another active window (or the same one again).
struct ActiveWindowChanged {
    std::uint64_t window = 0;  // 0: no active window
    FrontmostRead front;       // what that window says about its application
};

// An element gained or lost keyboard focus.
struct FocusedElementChanged {
    std::string element;  // identifies the element among all applications
    bool focused = false;
    std::optional<std::int64_t> pid;  // its application's process
    RawElement raw;                   // role and states as they were when the change arrived
};

// One kind of change is (or is no longer) followed.
struct FocusEventsLive {
    enum class Kind { Windows, Elements };
    Kind kind = Kind::Windows;
    bool live = false;
    std::string why;  // when not live: what failed
};

using FocusEvent = std::variant<ActiveWindowChanged, FocusedElementChanged, FocusEventsLive>;
using FocusEventSink = std::function<void(const FocusEvent&)>;

class FocusEvents {
public:
    virtual ~FocusEvents() = default;

    // Starts delivering to `sink` on the calling thread's main context (the default one) and
    // never blocks for long: each kind of change reports FocusEventsLive once it is followed or
    // has failed, which for elements may be some time after this returns. Destroy the source on
    // the same thread.
    virtual void start(FocusEventSink sink) = 0;

    // Delivers, before returning, every window change the display had made by now (one round
    // trip to the display server). Element changes arrive only through the main context.
    virtual void catch_up() = 0;
};

// The desktop's source: _NET_ACTIVE_WINDOW on X11 and focus events on the AT-SPI bus.
std::unique_ptr<FocusEvents> make_focus_events();

}  // namespace platform
