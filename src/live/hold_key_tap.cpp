#include "live/hold_key_tap.h"

#include <algorithm>

namespace voice_live {
namespace {

void send(TapState& s, HoldEvent e) { s.sender->send(std::move(e)); }

bool is_hold_keycode(const TapState& s, int64_t keycode) {
    return std::find(s.keycodes.begin(), s.keycodes.end(), keycode) != s.keycodes.end();
}

// "left-option, right-option, ..." for every key this source can see completely.
std::string usable_keys(const platform::RawKeySource& source) {
    std::string out;
    for (const auto& e : hold_key_table()) {
        bool seen = std::all_of(e.codes.begin(), e.codes.end(), [&](int64_t c) { return source.sees_keycode(c); });
        if (!seen) continue;
        if (!out.empty()) out += ", ";
        out += e.value_name;
    }
    return out;
}

}  // namespace

void tap_callback(TapState& s, const platform::RawKeyEvent& event) {
    if (std::holds_alternative<platform::RawTapDisabled>(event)) {
        if (s.down) {
            s.down = false;
            send(s, Cancelled{CANCEL_TAP_DISABLED});
        }
        send(s, TapDisabled{});
    } else if (const auto* f = std::get_if<platform::RawFlagsChanged>(&event)) {
        bool held = (f->flags & s.flag_mask) == s.flag_mask;
        if (is_hold_keycode(s, f->keycode)) {
            if (held && !s.down) {
                s.down = true;
                send(s, Pressed{});
            } else if (!held && s.down) {
                s.down = false;
                send(s, Released{});
            }
            // Otherwise a repeated press, or the release of a press never reported.
        } else if (s.down && held) {
            // Any other modifier's change counts, its release included: a chord is not a hold.
            s.down = false;
            send(s, Cancelled{CANCEL_MODIFIER_JOINED});
        }
    } else if (std::holds_alternative<platform::RawKeyDown>(event)) {
        if (s.down) {
            s.down = false;
            send(s, Cancelled{CANCEL_KEY_PRESSED});
        }
    } else if (std::holds_alternative<platform::RawHoldDown>(event)) {
        // A second press while held (a binding that repeats) changes nothing, as on a keyboard.
        if (!s.down) {
            s.down = true;
            send(s, Pressed{});
        }
    } else if (std::holds_alternative<platform::RawHoldUp>(event)) {
        if (s.down) {
            s.down = false;
            send(s, Released{});
        }
    } else if (const auto* c = std::get_if<platform::RawHoldCancel>(&event)) {
        if (s.down) {
            s.down = false;
            send(s, Cancelled{c->why == platform::RawHoldCancel::Why::DeviceGone ? CANCEL_DEVICE_GONE
                                                                                  : CANCEL_REQUESTED});
        }
    }
}

quillet::Result<HoldKeyTap> HoldKeyTap::install(HoldKey key, std::unique_ptr<platform::RawKeySource> source) {
    for (int64_t code : keycodes(key)) {
        if (!source->sees_keycode(code))
            return quillet::fail("the " + std::string(label(key)) + " key (--hold-key " + value_name(key) +
                                 ") is not visible to " + source->name() +
                                 ", so it cannot be the hold key; choose one of: " + usable_keys(*source));
    }
    HoldKeyTap tap;
    tap.events_ = std::make_shared<quillet::Channel<HoldEvent>>();
    tap.state_ = std::make_unique<TapState>();
    tap.state_->sender = tap.events_;
    tap.state_->keycodes = keycodes(key);
    tap.state_->flag_mask = flag_mask(key);
    TapState* state = tap.state_.get();
    auto started = source->start([state](const platform::RawKeyEvent& e) { tap_callback(*state, e); });
    if (!started) return quillet::fail(started.error().message);
    tap.source_ = std::move(source);
    return tap;
}

HoldKeyTap::~HoldKeyTap() { release(); }

HoldKeyTap& HoldKeyTap::operator=(HoldKeyTap&& other) noexcept {
    if (this != &other) {
        release();
        events_ = std::move(other.events_);
        state_ = std::move(other.state_);
        source_ = std::move(other.source_);
    }
    return *this;
}

void HoldKeyTap::release() {
    source_.reset();
    if (events_) events_->close();
    state_.reset();
    events_.reset();
}

quillet::Result<void> HoldKeyTap::rearm() {
    auto r = source_->rearm();
    if (!r) return quillet::fail(r.error().message);
    return {};
}

}  // namespace voice_live
