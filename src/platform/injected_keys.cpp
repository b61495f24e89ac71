/*
 * Announced keys wait in one mutex-guarded queue and are matched strictly from its front, after
 * expired entries are purged.
 */
#include "platform/injected_keys.h"

#include <algorithm>

namespace platform {

void InjectedKeyLedger::expect(std::span<const InjectedKey> keys, Clock::time_point deadline) {
    std::lock_guard lock(mu_);
    // One lock spans the whole batch, so concurrent callers' sequences cannot interleave.
    for (const auto& key : keys) entries_.push_back({key, deadline});
    while (entries_.size() > MAX_PENDING) entries_.pop_front();
}

bool InjectedKeyLedger::consume(const InjectedKey& key, Clock::time_point now) {
    std::lock_guard lock(mu_);
    forget_expired(now);
    if (entries_.empty() || !(entries_.front().key == key)) return false;
    entries_.pop_front();
    return true;
}

std::size_t InjectedKeyLedger::pending(Clock::time_point now) {
    std::lock_guard lock(mu_);
    forget_expired(now);
    return entries_.size();
}

// The caller must hold mu_. The whole queue is scanned because a later batch may expire sooner; a
// deadline equal to now has expired.
void InjectedKeyLedger::forget_expired(Clock::time_point now) {
    std::erase_if(entries_, [now](const Entry& e) { return e.deadline <= now; });
}

InjectedKeyLedger& injected_key_ledger() {
    static InjectedKeyLedger ledger;
    return ledger;
}

}  // namespace platform
