// The main loop is GLib's default main context, which GTK and the X11 key source attach to.
#include "platform/main_loop.h"

#include <glib.h>

#include <thread>

namespace platform {
namespace {

gboolean dispatch_deadline(GSource*, GSourceFunc callback, gpointer data) { return callback(data); }

GSourceFuncs DEADLINE_FUNCS = {nullptr, nullptr, dispatch_deadline, nullptr, nullptr, nullptr};

gboolean deadline_reached(gpointer) { return G_SOURCE_REMOVE; }

// A bound on the passes that end a slice, so that a source that is always ready cannot keep us.
constexpr int SETTLE_PASSES = 8;

// Passes without waiting until one finds nothing to dispatch. Only such a pass has checked every
// source it prepared: GLib skips the check of sources below the first ready one. GTK's Wayland
// display prepares a read of the compositor's socket in its prepare and ends it in its check; left
// in between, it blocks every roundtrip on that display made before the next slice (the HUD's
// layer surface makes one as it maps) for good.
void settle(GMainContext* ctx) {
    for (int i = 0; i < SETTLE_PASSES && g_main_context_iteration(ctx, FALSE); ++i) {
    }
}

}  // namespace

void run_main_loop_slice(std::chrono::microseconds slice) { run_main_loop_slice(slice, [] { return false; }); }

void run_main_loop_slice(std::chrono::microseconds slice, const std::function<bool()>& enough) {
    GMainContext* ctx = g_main_context_default();
    if (!g_main_context_acquire(ctx)) {
        // Another thread runs the main loop; this one has nothing to dispatch but still keeps time.
        std::this_thread::sleep_for(slice);
        return;
    }
    if (slice.count() > 0) {
        // A source that becomes ready at the end (microsecond precision, unlike timeouts in
        // milliseconds) bounds the blocking passes. Its priority is the lowest, so that turning
        // ready never makes GLib skip the check of another source; the end is read from the clock,
        // so a busy source cannot starve it either.
        const gint64 end = g_get_monotonic_time() + slice.count();
        GSource* deadline = g_source_new(&DEADLINE_FUNCS, sizeof(GSource));
        g_source_set_ready_time(deadline, end);
        g_source_set_priority(deadline, G_PRIORITY_LOW);
        g_source_set_callback(deadline, deadline_reached, nullptr, nullptr);
        g_source_attach(deadline, ctx);
        while (g_get_monotonic_time() < end && !enough()) g_main_context_iteration(ctx, TRUE);
        g_source_destroy(deadline);
        g_source_unref(deadline);
    }
    settle(ctx);
    g_main_context_release(ctx);
}

void wake_main_loop() { g_main_context_wakeup(g_main_context_default()); }

}  // namespace platform
