// The focus context provider: `capture` returns at once with the last snapshot it holds and starts
// one refresh, whose fresh snapshot arrives on `pending`. Reads of other applications can block
// for a long time, so they never run on the caller's thread. `focus_now` gives insertion the focus
// of the moment it asks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "context/context_snapshot.h"

namespace voice_context {

enum class SecureFieldStatus { Secure, NotSecure, Unknown };

// The one rule for a snapshot: see secure_field_rule.h.
SecureFieldStatus secure_field_status(const ContextSnapshot& snapshot);

// What insertion needs of the focus at the moment it asks: whether a keystroke may go there, and
// which application (its kind picks the paste chord).
struct FocusNow {
    SecureFieldStatus status = SecureFieldStatus::Unknown;
    AppKind kind = AppKind::Other;  // Other when no application is known
    std::optional<std::string> app_name;
    std::optional<std::string> app_id;        // the window's class
    std::optional<std::string> app_instance;  // the window's instance name
    std::optional<std::int64_t> pid;

    bool operator==(const FocusNow&) const = default;
};

// The answer a snapshot gives.
FocusNow focus_now_from(const ContextSnapshot& snapshot);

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
    // Never blocks on another application. The refresh may be answered at once when the provider
    // already knows the focus.
    virtual ContextCapture capture() = 0;
    // The focus at this moment. Answers at once from the focus changes the provider follows when
    // they cover it; otherwise reads, waiting at most the read timeout. Call it from the thread
    // that runs the main loop.
    virtual FocusNow focus_now() = 0;
};

}  // namespace voice_context
