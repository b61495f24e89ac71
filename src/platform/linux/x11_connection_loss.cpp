#include "platform/linux/x11_connection_loss.h"

#include <mutex>
#include <set>

namespace platform {
namespace {

// Other threads may use connections of their own, so the records are locked.
struct IoErrorRecords {
    std::mutex mu;
    std::set<Display*> ours;
    XIOErrorHandler previous = nullptr;
};

IoErrorRecords& io_records() {
    static IoErrorRecords r;
    return r;
}

int io_error_handler(Display* dpy) {
    XIOErrorHandler previous;
    {
        std::lock_guard lock(io_records().mu);
        // Returning lets Xlib go on to the connection's exit handler, which for ours does not
        // exit: the connection is marked dead and every later call on it returns at once.
        if (io_records().ours.contains(dpy)) return 0;
        previous = io_records().previous;
    }
    return previous ? previous(dpy) : 0;
}

}  // namespace

void install_io_error_handler() {
    XIOErrorHandler before = XSetIOErrorHandler(io_error_handler);
    if (before == io_error_handler) return;
    std::lock_guard lock(io_records().mu);
    io_records().previous = before;
}

void survive_connection_loss(Display* dpy, ConnectionLostFn on_lost, void* data) {
    install_io_error_handler();
    {
        std::lock_guard lock(io_records().mu);
        io_records().ours.insert(dpy);
    }
    XSetIOErrorExitHandler(dpy, on_lost ? on_lost : [](Display*, void*) {}, data);
}

void forget_connection(Display* dpy) {
    std::lock_guard lock(io_records().mu);
    io_records().ours.erase(dpy);
}

}  // namespace platform
