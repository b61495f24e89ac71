// Waiting on a condition while this thread's GLib main context keeps running, for desktop tests
// whose process also serves a window, a clipboard or a menu.
#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace testing_support {

// Runs the main context until `done()` or the deadline.
template <class Done>
bool pump_until(std::chrono::milliseconds timeout, Done done) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        bool fired = false;
        guint timer = g_timeout_add(
            10,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &fired);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired) g_source_remove(timer);
    }
    return true;
}

// Runs a program on another thread while this one keeps its main context (and so the clipboard
// requests this process serves) running; the program is killed after `timeout`.
inline ProcessResult run_pumping(const std::vector<std::string>& argv, std::chrono::seconds timeout) {
    std::atomic<bool> done{false};
    ProcessResult result;
    std::thread runner([&] {
        ProcessOptions options;
        options.timeout = timeout;
        result = run_process(argv, options);
        done = true;
    });
    pump_until(timeout + std::chrono::seconds(30), [&] { return done.load(); });
    runner.join();
    return result;
}

}  // namespace testing_support
