// The focus as followed from the desktop's change events, merged with the results of direct
// reads. Every event and every read gets a number from one sequence when it arrives or starts,
// so that data is never replaced by older data: a read that started before the latest event is
// dropped when it finishes, whatever it found.
//
// Not thread-safe: its owner serialises calls (the provider keeps it behind a mutex).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "context/context_snapshot.h"
#include "platform/focus_events.h"

namespace voice_context {

class FocusTracker {
public:
    void on_event(const platform::FocusEvent& event);

    // The number of a read that starts now.
    std::uint64_t begin_read();
    // Takes a read's snapshot unless something newer arrived since it began; false when dropped.
    bool apply_read(std::uint64_t seq, ContextSnapshot snapshot);

    // The focus now, when what was followed covers it: both kinds of change are followed, and the
    // element last focused belongs to the active window's process and was reported since that
    // window became active (or by a read that nothing has overtaken). Otherwise nullopt: the
    // owner has to read.
    std::optional<ContextSnapshot> current() const;

    // The best snapshot held, current or not (the application part may be known when the
    // element is not); the provider's initial snapshot before anything arrived.
    ContextSnapshot latest() const;

    // Whether the last element known in the active window's process was a password field, even
    // if that is no longer current: stale data may still confirm a secure field.
    bool last_element_was_secure() const;

private:
    struct Window {
        std::uint64_t id = 0;  // 0 when a read named it (reads do not say which window)
        platform::FrontmostRead front;
        std::uint64_t seq = 0;
    };
    struct Element {
        std::string id;
        std::optional<std::int64_t> pid;
        std::optional<platform::RawElement> raw;  // none: the element lost focus, nothing has it now
        std::uint64_t seq = 0;
    };

    std::uint64_t next() { return ++seq_; }
    std::uint64_t newest() const;
    std::optional<std::int64_t> window_pid() const;

    std::uint64_t seq_ = 0;
    bool windows_live_ = false;
    bool elements_live_ = false;
    std::optional<Window> window_;
    std::optional<Window> last_window_;  // the last one that was a window (not "none active")
    std::optional<Element> element_;
    // Element reports numbered from here on count for the active window: its focus report may
    // arrive shortly before the window manager announces the window.
    std::uint64_t element_from_ = 0;
    // The last read's snapshot, while nothing newer has arrived.
    std::optional<ContextSnapshot> read_;
};

}  // namespace voice_context
