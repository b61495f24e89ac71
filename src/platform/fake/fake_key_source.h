// A scripted keyboard for tests of the hold key: the test presses and releases keys by code and
// the source delivers the raw events a real backend would, with the modifier flags kept from
// which modifier keys are down.
#pragma once

#include <optional>
#include <set>

#include "platform/raw_key_source.h"

namespace platform {

class FakeKeySource : public RawKeySource {
public:
    // What the fake records and how it is told to fail; shared with the test after the source
    // has been handed to its owner.
    struct Script {
        std::optional<KeySourceError::Kind> fail_start;
        std::optional<KeySourceError::Kind> fail_rearm;
        std::set<int64_t> invisible;  // codes this fake input system cannot see
        int starts = 0;
        int rearms = 0;
        bool enabled = false;
        RawKeySink sink;
        std::set<int64_t> held;

        // A modifier key down or up (its flag set while any key of that modifier is held), or
        // another key down; delivered only while enabled, as a real source would.
        void press(int64_t keycode);
        void release(int64_t keycode);
        void key_down();
        // The input system switched delivery off.
        void disable();
        // Any raw event, as is.
        void deliver(const RawKeyEvent& e);
        uint64_t flags() const;
    };

    explicit FakeKeySource(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    quillet::Expected<void, KeySourceError> start(RawKeySink sink) override;
    quillet::Expected<void, KeySourceError> rearm() override;
    bool sees_keycode(int64_t keycode) const override { return !script_->invisible.contains(keycode); }
    std::string name() const override { return "the fake keyboard"; }
    ~FakeKeySource() override;

private:
    std::shared_ptr<Script> script_;
};

// The fixed message of each failure, as the fake reports it.
std::string fake_key_source_message(KeySourceError::Kind kind);

}  // namespace platform
