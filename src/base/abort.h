// Broken invariants end the process through here. The crash hook (installed first thing in
// main) sees the message and the caller's source location and writes a crash report.
#pragma once

#include <source_location>
#include <string_view>

namespace quillet {

// Called with the message and location before the process aborts; set once by the crash hook.
using AbortObserver = void (*)(std::string_view message, const std::source_location& where);
void set_abort_observer(AbortObserver observer);

[[noreturn]] void abort_with(std::string_view message,
                             const std::source_location& where = std::source_location::current());

}  // namespace quillet

#define QUILLET_ABORT(msg) ::quillet::abort_with((msg), std::source_location::current())
