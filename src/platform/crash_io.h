// The operating-system side of the crash hook. Everything here is safe to call from inside a
// fatal-signal handler: no allocation, only async-signal-safe system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Called on the failing thread with a fixed description of the signal ("fatal signal SIGSEGV
// (invalid memory access)"). When it returns, the signal is handed on to whatever handler was
// installed before, or the process dies of it as it would have without us.
using FatalSignalCallback = void (*)(const char* message);

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on an alternate stack, so a
// stack overflow is caught too) and warms up the unwinder. Call once.
void install_fatal_signal_handlers(FatalSignalCallback callback);

// Renders the calling thread's backtrace as text lines into `buf`; returns the length.
std::size_t capture_backtrace(char* buf, std::size_t cap);

struct WallTime {
    bool before_epoch = false;
    uint64_t seconds = 0;
    uint64_t nanoseconds = 0;
};
WallTime wall_time_now();

// Creates `dir` with its ancestors, then writes the concatenated parts to a new file dir/name,
// readable by the user alone (nothing is written when the name exists already). Every
// failure is ignored: a crash report must never cause a second failure.
void write_file_best_effort(const char* dir, const char* name, const std::string_view* parts, std::size_t count);

}  // namespace platform
