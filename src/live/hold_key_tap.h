// The hold-key tap: a listen-only key source on the main loop plus the one-bit state machine that
// turns its raw events into HoldEvents. The owner keeps the tap for as long as it runs the main
// loop, drains `events` after each slice of it, and calls `rearm` on TapDisabled.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "live/hold_event.h"
#include "live/hold_key.h"
#include "platform/raw_key_source.h"

namespace voice_live {

// What the state machine needs; boxed once at install so the source's callback can point at it.
struct TapState {
    std::shared_ptr<quillet::Channel<HoldEvent>> sender;
    std::span<const int64_t> keycodes;
    uint64_t flag_mask = 0;
    bool down = false;  // the hold key is considered held
};

// One raw event through the state machine; sends at most two events, never blocks. Sends to a
// closed channel are dropped.
void tap_callback(TapState& state, const platform::RawKeyEvent& event);

class HoldKeyTap {
public:
    // Starts `source` on the calling thread's main loop for `key`. Fails when the source cannot
    // see one of the key's codes (naming the keys that work there) or cannot start (its message).
    static quillet::Result<HoldKeyTap> install(HoldKey key, std::unique_ptr<platform::RawKeySource> source);

    HoldKeyTap(HoldKeyTap&&) noexcept = default;
    HoldKeyTap& operator=(HoldKeyTap&& other) noexcept;
    ~HoldKeyTap();

    // The receiving half: every event since the last drain, in arrival order.
    quillet::Channel<HoldEvent>& events() { return *events_; }
    std::vector<HoldEvent> drain() { return events_->drain(); }

    // Switches the source back on after TapDisabled.
    quillet::Result<void> rearm();

private:
    HoldKeyTap() = default;
    // Stops the source, then closes the channel and frees the state it pointed at.
    void release();

    // Declared in this order so the source (whose callback points at the state) goes first.
    std::shared_ptr<quillet::Channel<HoldEvent>> events_;
    std::unique_ptr<TapState> state_;
    std::unique_ptr<platform::RawKeySource> source_;
};

}  // namespace voice_live
