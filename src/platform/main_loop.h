// The main loop that the desktop backends (key source, clipboard, windows) deliver through. The
// dictation loop runs it in short slices and does its own work between them.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Dispatches whatever the main loop has ready, waiting for more for up to `slice` in total, then
// returns. Call it from the thread that installed the backends (the main thread).
void run_main_loop_slice(std::chrono::microseconds slice);

// The same, but returns early, after the first pass at whose end `enough()` holds: something the
// caller must act on (a key press) came in, and waiting out the rest of the slice would delay it.
void run_main_loop_slice(std::chrono::microseconds slice, const std::function<bool()>& enough);

// From any thread: a slice under way on the main thread stops waiting and asks its `enough()`
// again, so that what another thread hands over (the recogniser's transcript) is acted on at once
// rather than at the end of the slice.
void wake_main_loop();

}  // namespace platform
