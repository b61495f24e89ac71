/*
 * Hands a broken invariant to the observer, if one is set, then to stderr, and ends the process.
 */
#include "base/abort.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quillet {
namespace {
std::atomic<AbortObserver> g_observer{nullptr};
}

void set_abort_observer(AbortObserver observer) { g_observer.store(observer); }

void abort_with(std::string_view message, const SourceLocation& where) {
    if (auto obs = g_observer.load()) obs(message, where);
    // The view need not end in a null, so its length is passed along.
    std::fprintf(stderr, "fatal: %.*s at %s:%u:%u\n", static_cast<int>(message.size()), message.data(),
                 where.file, where.line, where.column);
    std::abort();
}

}  // namespace quillet
