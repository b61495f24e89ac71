#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace platform {
namespace {

constexpr std::array<int, 3> SIGNALS{SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_requested = 0;
struct sigaction g_previous[SIGNALS.size()];

extern "C" void on_signal(int sig) {
    // A second Ctrl-C while the loop is still winding down ends the process at once.
    if (g_requested != 0) _exit(128 + sig);
    g_requested = sig;
}

void restore_previous() {
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) sigaction(SIGNALS[i], &g_previous[i], nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_requested = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
        sigaction(SIGNALS[i], &sa, &g_previous[i]);
        // A signal the parent chose to ignore (a background job's SIGINT, nohup's SIGHUP) stays
        // ignored, as it would for any well-behaved program.
        if (g_previous[i].sa_handler == SIG_IGN) sigaction(SIGNALS[i], &g_previous[i], nullptr);
    }
}

InterruptWatch::~InterruptWatch() { restore_previous(); }

int InterruptWatch::requested() const { return g_requested; }

void InterruptWatch::end_process() {
    const int sig = g_requested != 0 ? g_requested : SIGTERM;
    restore_previous();
    raise(sig);
    // The previous handling ignored the signal: end the way a shell expects anyway.
    _exit(128 + sig);
}

}  // namespace platform
