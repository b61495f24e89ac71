// Xlib reports a broken connection (the X server ended or closed it) through one process-wide
// handler, whose default, like GDK's, ends the process on the spot: no error message of ours, no
// worker joined, nothing cleaned up. Connections registered here survive the loss instead: the
// process-wide handler returns for them, and their owner learns of it through its callback and
// shuts down in order. Connections not registered keep the handler that was there before.
#pragma once

#include <X11/Xlib.h>

namespace platform {

using ConnectionLostFn = void (*)(Display*, void* data);

// Registers `dpy`: losing it calls `on_lost(dpy, data)` (on the thread that used the
// connection) instead of ending the process; `on_lost` may be null. Also puts our process-wide
// handler back on top.
void survive_connection_loss(Display* dpy, ConnectionLostFn on_lost, void* data);

// Forgets `dpy`; call it after XCloseDisplay.
void forget_connection(Display* dpy);

// Puts our process-wide handler back on top: a library initialised later (GDK among them) sets
// its own over ours. Cheap; call it before each use of a registered connection.
void install_io_error_handler();

}  // namespace platform
