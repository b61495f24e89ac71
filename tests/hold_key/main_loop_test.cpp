#include "platform/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>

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

TEST(MainLoopSlice, ZeroSliceDispatchesWithoutWaiting) {
    int calls = 0;
    g_idle_add(count_call, &calls);
    g_timeout_add(60'000, count_call, &calls);  // far in the future: must not be waited for
    platform::run_main_loop_slice(0us);
    EXPECT_EQ(calls, 1);
}

}  // namespace
