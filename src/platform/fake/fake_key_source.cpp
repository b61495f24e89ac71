/*
 * Turns scripted key presses into raw keyboard events. Presses, releases and other keys go through
 * one delivery function, which drops an event unless delivery is enabled and a sink is set.
 * start() stores the sink and enables delivery, while rearm() only enables it again and so relies
 * on an earlier successful start.
 */
#include "platform/fake/fake_key_source.h"

namespace platform {

std::string fake_key_source_message(KeySourceError::Kind kind) {
    switch (kind) {
        case KeySourceError::Kind::TapCreation: return "fake: could not create the input event tap";
        case KeySourceError::Kind::SourceCreation: return "fake: could not create a main loop source";
        case KeySourceError::Kind::NoMainLoop: return "fake: no main loop on the current thread";
    }
    return "";
}

void FakeKeySource::Script::deliver(const RawKeyEvent& e) {
    if (enabled && sink) sink(e);
}

uint64_t FakeKeySource::Script::flags() const {
    uint64_t f = 0;
    // Recomputed from the whole held set, so releasing one of two keys that share a flag leaves
    // that flag set.
    for (int64_t code : held) f |= modifier_flag(code);
    return f;
}

void FakeKeySource::Script::press(int64_t keycode) {
    held.insert(keycode);
    deliver(RawFlagsChanged{keycode, flags()});
}

void FakeKeySource::Script::release(int64_t keycode) {
    held.erase(keycode);
    deliver(RawFlagsChanged{keycode, flags()});
}

void FakeKeySource::Script::key_down() { deliver(RawKeyDown{}); }

void FakeKeySource::Script::disable() {
    // Sent before delivery is switched off, because deliver() would drop it afterwards.
    deliver(RawTapDisabled{});
    enabled = false;
}

quillet::Expected<void, KeySourceError> FakeKeySource::start(RawKeySink sink) {
    ++script_->starts;
    // A scripted failure repeats until the test clears it, and leaves the sink and the enabled
    // state untouched.
    if (script_->fail_start)
        return quillet::Unexpected(KeySourceError{*script_->fail_start, fake_key_source_message(*script_->fail_start)});
    script_->sink = std::move(sink);
    script_->enabled = true;
    return {};
}

quillet::Expected<void, KeySourceError> FakeKeySource::rearm() {
    ++script_->rearms;
    if (script_->fail_rearm)
        return quillet::Unexpected(KeySourceError{*script_->fail_rearm, fake_key_source_message(*script_->fail_rearm)});
    script_->enabled = true;
    return {};
}

FakeKeySource::~FakeKeySource() {
    // Like a real source torn down: nothing is delivered to the owner's state any more.
    script_->enabled = false;
    script_->sink = nullptr;
}

}  // namespace platform
