/*
 * Wraps each task in a heap record that GLib owns through its source, while the set keeps the ids
 * of sources still to run. Running, cancelling and clearing all end with GLib calling free_pending
 * on the record.
 */
#include "platform/linux/main_context_timers.h"

#include <algorithm>

namespace platform {

namespace {

struct Pending {
    std::set<guint>* ids;
    guint id;
    std::function<void()> task;
};

gboolean run_pending(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // Must come before the task, which may destroy the set that `ids` points to.
    p->ids->erase(p->id);
    auto task = std::move(p->task);
    task();  // may destroy the owner; `p` is freed by GLib afterwards
    return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) { delete static_cast<Pending*>(data); }

}  // namespace

guint MainContextTimers::after(std::chrono::milliseconds delay, std::function<void()> task) {
    auto* p = new Pending{&ids_, 0, std::move(task)};
    // Clamped because a delay of -1 ms would become 4294967295 in the unsigned cast.
    p->id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(delay.count(), 0)),
                               run_pending, p, free_pending);
    ids_.insert(p->id);
    return p->id;
}

guint MainContextTimers::when_idle(std::function<void()> task) {
    auto* p = new Pending{&ids_, 0, std::move(task)};
    p->id = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_pending, p, free_pending);
    ids_.insert(p->id);
    return p->id;
}

void MainContextTimers::cancel(guint id) {
    if (id != 0 && ids_.erase(id) > 0) g_source_remove(id);
}

void MainContextTimers::clear() {
    // Removing a source destroys its task's captures; should they call back into this object, the
    // set being walked stays unchanged.
    auto ids = std::move(ids_);
    ids_.clear();
    for (guint id : ids) g_source_remove(id);
}

}  // namespace platform
