// The focus context provider: `capture` returns at once with the last snapshot it holds and starts
// one refresh, whose fresh snapshot arrives on `pending`. Reads of other applications can block
// for a long time, so they never run on the caller's thread.
#pragma once

#include <memory>

#include "base/channel.h"
#include "context/context_snapshot.h"

namespace voice_context {

enum class SecureFieldStatus { Secure, NotSecure, Unknown };

struct ContextCapture {
    ContextSnapshot cached;
    // The refresh started by this capture delivers its snapshot here; null when none was started.
    std::shared_ptr<quillet::Channel<ContextSnapshot>> pending;

    // Waits for the refresh (itself bounded by the provider's read timeout) and answers from it;
    // stale data may confirm a secure field but never declares a field not secure.
    SecureFieldStatus wait_secure_field_status() &&;
};

class ContextProvider {
public:
    virtual ~ContextProvider() = default;
    // Never blocks on another application.
    virtual ContextCapture capture() = 0;
};

}  // namespace voice_context
