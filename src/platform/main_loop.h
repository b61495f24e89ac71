// The main loop that the desktop backends (key source, clipboard, windows) deliver through. The
// dictation loop runs it in short slices and does its own work between them.
#pragma once

#include <chrono>

namespace platform {

// Dispatches whatever the main loop has ready, waiting for more for up to `slice` in total, then
// returns. Call it from the thread that installed the backends (the main thread).
void run_main_loop_slice(std::chrono::microseconds slice);

}  // namespace platform
