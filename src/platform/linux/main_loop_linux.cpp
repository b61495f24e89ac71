// The main loop is GLib's default main context, which GTK and the X11 key source attach to.
#include "platform/main_loop.h"

#include <glib.h>

#include <thread>

namespace platform {
namespace {

gboolean dispatch_deadline(GSource*, GSourceFunc callback, gpointer data) { return callback(data); }

GSourceFuncs DEADLINE_FUNCS = {nullptr, nullptr, dispatch_deadline, nullptr, nullptr, nullptr};

gboolean deadline_reached(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

void run_main_loop_slice(std::chrono::microseconds slice) {
    GMainContext* ctx = g_main_context_default();
    if (!g_main_context_acquire(ctx)) {
        // Another thread runs the main loop; this one has nothing to dispatch but still keeps time.
        std::this_thread::sleep_for(slice);
        return;
    }
    if (slice.count() <= 0) {
        // One pass only: a source that is always ready must not keep us here.
        g_main_context_iteration(ctx, FALSE);
        g_main_context_release(ctx);
        return;
    }
    // A source that becomes ready at the deadline (microsecond precision, unlike timeouts in
    // milliseconds) bounds the blocking iterations.
    bool reached = false;
    GSource* deadline = g_source_new(&DEADLINE_FUNCS, sizeof(GSource));
    g_source_set_ready_time(deadline, g_get_monotonic_time() + slice.count());
    g_source_set_priority(deadline, G_PRIORITY_HIGH);  // never starved by a busy source
    g_source_set_callback(deadline, deadline_reached, &reached, nullptr);
    g_source_attach(deadline, ctx);
    while (!reached) g_main_context_iteration(ctx, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_release(ctx);
}

}  // namespace platform
