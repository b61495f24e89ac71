#include "platform/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

gboolean count_call(gpointer data) {
    ++*static_cast<int*>(data);
    return G_SOURCE_REMOVE;
}

TEST(MainLoopSlice, DispatchesWhatIsReadyAndKeepsTime) {
    int idle_calls = 0, timer_calls = 0;
    g_idle_add(count_call, &idle_calls);
    // Due inside the slice: dispatched before it ends.
    g_timeout_add(5, count_call, &timer_calls);
    auto start = std::chrono::steady_clock::now();
    platform::run_main_loop_slice(50ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(timer_calls, 1);
    EXPECT_GE(elapsed, 50ms);
}

TEST(MainLoopSlice, ReturnsWhileASourceIsAlwaysReady) {
    int calls = 0;
    guint busy = g_idle_add(
        [](gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &calls);
    for (int i = 0; i < 3; ++i) platform::run_main_loop_slice(std::chrono::microseconds(16'667));
    EXPECT_GT(calls, 3);
    int before = calls;
    platform::run_main_loop_slice(0us);
    g_source_remove(busy);
    EXPECT_GT(calls, before);
}

// A source that, like GTK's Wayland display, starts something in its prepare and ends it in its
// check (the display's read of the compositor's socket): a slice must never return in between,
// whether its own end or another source's turning ready came first.
struct PrepareThenCheck {
    GSource base;
    bool* pending;
};

GSourceFuncs PREPARE_THEN_CHECK = {
    [](GSource* s, gint* timeout) -> gboolean {
        *timeout = -1;
        *reinterpret_cast<PrepareThenCheck*>(s)->pending = true;
        return FALSE;
    },
    [](GSource* s) -> gboolean {
        *reinterpret_cast<PrepareThenCheck*>(s)->pending = false;
        return FALSE;
    },
    [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
    nullptr, nullptr, nullptr};

// A source of high priority that turns ready during the wait, once: GLib then skips the check of
// every source of lower priority in that pass.
GSourceFuncs READY_WHILE_WAITING = {
    [](GSource*, gint* timeout) -> gboolean {
        *timeout = -1;
        return FALSE;
    },
    [](GSource*) -> gboolean { return TRUE; },
    [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_REMOVE; },
    nullptr, nullptr, nullptr};

TEST(MainLoopSlice, NeverEndsBetweenASourcesPrepareAndItsCheck) {
    struct Case {
        const char* name;
        std::chrono::microseconds slice;
        bool high_priority_turns_ready;
    };
    const Case cases[] = {
        {"the slice ends by its clock", 20ms, false},
        {"a source of higher priority turns ready in a slice", 20ms, true},
        {"a source of higher priority turns ready in a zero slice", 0us, true},
        {"a zero slice", 0us, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool pending = false;
        GSource* display = g_source_new(&PREPARE_THEN_CHECK, sizeof(PrepareThenCheck));
        reinterpret_cast<PrepareThenCheck*>(display)->pending = &pending;
        g_source_attach(display, nullptr);
        GSource* high = nullptr;
        if (c.high_priority_turns_ready) {
            high = g_source_new(&READY_WHILE_WAITING, sizeof(GSource));
            g_source_set_priority(high, G_PRIORITY_HIGH);
            g_source_attach(high, nullptr);
        }
        platform::run_main_loop_slice(c.slice);
        EXPECT_FALSE(pending);
        if (high) {
            EXPECT_TRUE(g_source_is_destroyed(high)) << "dispatched";
            g_source_unref(high);
        }
        g_source_destroy(display);
        g_source_unref(display);
    }
}

// What the caller waits for (a key press) ends the slice at the end of the pass that brought it;
// without it the slice runs its full length.
TEST(MainLoopSlice, EndsEarlyOnceWhatTheCallerWaitsForCame) {
    bool came = false;
    guint timer = g_timeout_add(
        20,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &came);
    auto start = std::chrono::steady_clock::now();
    platform::run_main_loop_slice(std::chrono::seconds(60), [&] { return came; });
    EXPECT_TRUE(came);
    // Far below the slice's minute, even on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    if (!came) g_source_remove(timer);

    start = std::chrono::steady_clock::now();
    platform::run_main_loop_slice(30ms, [] { return false; });
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// Another thread's news (the recogniser's transcript) reaches no source of the loop: the wake-up
// is what makes the slice look at it before its end.
TEST(MainLoopSlice, AnotherThreadsWakeUpEndsTheWaitForWhatItHandedOver) {
    std::atomic<bool> handed_over{false};
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        handed_over.store(true);
        platform::wake_main_loop();
    });
    auto start = std::chrono::steady_clock::now();
    platform::run_main_loop_slice(std::chrono::seconds(60), [&] { return handed_over.load(); });
    other.join();
    EXPECT_TRUE(handed_over.load());
    // Far below the slice's minute, even on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(MainLoopSlice, ZeroSliceDispatchesWithoutWaiting) {
    int calls = 0;
    g_idle_add(count_call, &calls);
    g_timeout_add(60'000, count_call, &calls);  // far in the future: must not be waited for
    platform::run_main_loop_slice(0us);
    EXPECT_EQ(calls, 1);
}

}  // namespace
