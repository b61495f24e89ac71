// Ctrl-C and termination requests as a flag that a main loop polls between slices, so that a
// long-running front end can stop its threads and hand back the clipboard before it goes.
#pragma once

namespace platform {

class InterruptWatch {
public:
    // Catches SIGINT, SIGTERM and SIGHUP from now on; one watch at a time.
    InterruptWatch();
    // Puts the previous handling back.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The signal that arrived, or 0.
    int requested() const;

    // Puts the previous handling back and sends the signal again, so that the process ends the
    // way the signal would have ended it (exit status 128 + signal for a shell).
    [[noreturn]] void end_process();
};

}  // namespace platform
