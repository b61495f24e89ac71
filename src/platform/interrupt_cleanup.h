// Files to delete when the process is interrupted (SIGINT, SIGTERM) while they exist.
//
// The paths are copied in advance into fixed slots, so the signal handler only reads memory that
// is already there and calls unlink(); it then hands the signal on to whatever handled it before
// (by default: the process ends with that signal). The handlers are installed while at least one
// path is registered, and a signal that was ignored stays ignored.
#pragma once

#include <filesystem>

namespace platform {

// The slot holding `path`, or -1 when every slot is taken or the path is too long (the file is
// then simply not removed on an interrupt).
int register_interrupt_cleanup(const std::filesystem::path& path);
// Forgets a slot from register_interrupt_cleanup (-1 is ignored).
void unregister_interrupt_cleanup(int slot);

}  // namespace platform
