// Broken invariants end the process through here. The crash hook (installed first thing in
// main) sees the message and the caller's source location and writes a crash report.
#pragma once

#include <string_view>
#if !defined(__clang__)
#include <source_location>
#endif

namespace quillet {

// Where abort_with was called. A small look-alike of std::source_location, which the fuzzing
// build's clang 14 cannot compile from libstdc++ 12.
struct SourceLocation {
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;

#if defined(__clang__)
    static SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                  unsigned column = __builtin_COLUMN()) {
        return {file, line, column};
    }
#else
    static SourceLocation current(std::source_location where = std::source_location::current()) {
        return {where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column())};
    }
#endif
};

// Called with the message and location before the process aborts; set once by the crash hook.
using AbortObserver = void (*)(std::string_view message, const SourceLocation& where);
void set_abort_observer(AbortObserver observer);

[[noreturn]] void abort_with(std::string_view message, const SourceLocation& where = SourceLocation::current());

}  // namespace quillet

#define QUILLET_ABORT(msg) ::quillet::abort_with((msg), ::quillet::SourceLocation::current())
