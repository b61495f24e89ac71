// Work scheduled on the default GLib main context by an object that may go before it runs: every
// source still to run is removed when the set is cleared or destroyed. A task may destroy its
// owner (and this set with it); nothing here is touched after the task returns.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <set>

namespace platform {

class MainContextTimers {
public:
    MainContextTimers() = default;
    MainContextTimers(const MainContextTimers&) = delete;
    MainContextTimers& operator=(const MainContextTimers&) = delete;
    ~MainContextTimers() { clear(); }

    // Runs `task` once `delay` has passed; the source's id, until it runs.
    guint after(std::chrono::milliseconds delay, std::function<void()> task);
    // Runs `task` once the context has no event waiting.
    guint when_idle(std::function<void()> task);
    // Drops a task that has not run yet; 0 and ids that already ran are ignored.
    void cancel(guint id);
    // Drops every task that has not run yet.
    void clear();

private:
    std::set<guint> ids_;
};

}  // namespace platform
