// Keys this process synthesizes itself (the paste chord, and the held modifiers released and
// pressed again around it) come back to our own key source as raw key events, on the same virtual
// device as every other synthesized key. Dropping that device's events wholesale would also drop
// keys that reach the desktop the same way on purpose (remote desktops, test injectors), so the
// injecting side writes down the exact sequence it is about to send, and the key source drops
// only events that match the head of that sequence. Entries expire: an event the server never
// delivers must not swallow a real key later.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>

namespace platform {

struct InjectedKey {
    int keycode = 0;  // the input system's own key code (an X keycode on X11)
    bool press = false;
    bool operator==(const InjectedKey&) const = default;
};

// Shared between the thread that injects and the thread that runs the key source.
class InjectedKeyLedger {
public:
    using Clock = std::chrono::steady_clock;
    // A bound on what is waiting, whatever the callers do: the oldest entries go first.
    static constexpr std::size_t MAX_PENDING = 256;

    // Appends `keys`, in the order they will be injected, each expected back before `deadline`.
    void expect(std::span<const InjectedKey> keys, Clock::time_point deadline);

    // Whether `key` is the next expected one (then it is taken off the ledger). Expired entries
    // are forgotten first; a key that does not match the head leaves the ledger as it was.
    bool consume(const InjectedKey& key, Clock::time_point now);

    // How many unexpired entries are waiting.
    std::size_t pending(Clock::time_point now);

private:
    struct Entry {
        InjectedKey key;
        Clock::time_point deadline;
    };
    void forget_expired(Clock::time_point now);

    std::mutex mu_;
    std::deque<Entry> entries_;
};

// The process's ledger, written by the paste backend and read by the key source.
InjectedKeyLedger& injected_key_ledger();

}  // namespace platform
