#include "platform/evdev/evdev_decoder.h"

#include <linux/input-event-codes.h>

namespace platform {
namespace {

// Mouse, joystick and gamepad buttons share the key event type; a click is not typing.
bool is_button(uint16_t code) {
    return (code >= BTN_MISC && code < KEY_OK) || (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
}

}  // namespace

int64_t evdev_modifier_code(uint16_t code) {
    switch (code) {
        case KEY_LEFTALT: return KEY_LEFT_OPTION;
        // AltGr is the right Alt key's code on every layout; only the symbol it types differs.
        case KEY_RIGHTALT: return KEY_RIGHT_OPTION;
        case KEY_LEFTMETA: return KEY_LEFT_COMMAND;
        case KEY_RIGHTMETA: return KEY_RIGHT_COMMAND;
        case KEY_LEFTCTRL: return KEY_LEFT_CONTROL;
        case KEY_RIGHTCTRL: return KEY_RIGHT_CONTROL;
        case KEY_LEFTSHIFT: return KEY_LEFT_SHIFT;
        case KEY_RIGHTSHIFT: return KEY_RIGHT_SHIFT;
        default: return 0;
    }
}

bool EvdevDecoder::feed(int device, const EvdevRecord& r, const RawKeySink& sink) {
    if (r.type == EV_SYN) {
        if (r.code == SYN_DROPPED) {
            dropping_.insert(device);
            return false;
        }
        if (r.code == SYN_REPORT && dropping_.erase(device) > 0) return true;
        return false;
    }
    // Between a drop and the next report the records are an incomplete picture; the state read
    // afterwards replaces them.
    if (dropping_.contains(device) || r.type != EV_KEY) return false;
    if (evdev_modifier_code(r.code) != 0) {
        if (r.value == 1) modifier_down(device, r.code, sink);
        else if (r.value == 0) modifier_up(device, r.code, sink);
        return false;
    }
    if (r.value == 1 && !is_button(r.code)) sink(RawKeyDown{});
    return false;
}

void EvdevDecoder::seed(int device, std::span<const uint16_t> down_codes) {
    for (uint16_t code : down_codes) {
        if (evdev_modifier_code(code) == 0 || !held_[device].insert(code).second) continue;
        ++down_count_[evdev_modifier_code(code)];
    }
}

void EvdevDecoder::resync(int device, std::span<const uint16_t> down_codes, const RawKeySink& sink) {
    std::set<uint16_t> now;
    for (uint16_t code : down_codes)
        if (evdev_modifier_code(code) != 0) now.insert(code);
    const std::set<uint16_t> before = held_[device];
    for (uint16_t code : before)
        if (!now.contains(code)) modifier_up(device, code, sink);
    for (uint16_t code : now)
        if (!before.contains(code)) modifier_down(device, code, sink);
}

void EvdevDecoder::remove(int device, const RawKeySink& sink) {
    auto it = held_.find(device);
    if (it != held_.end() && !it->second.empty()) {
        // Nobody released anything: what was said is dropped rather than taken as finished.
        sink(RawHoldCancel{RawHoldCancel::Why::DeviceGone});
        const std::set<uint16_t> held = it->second;
        for (uint16_t code : held) modifier_up(device, code, sink);
    }
    held_.erase(device);
    dropping_.erase(device);
}

void EvdevDecoder::modifier_down(int device, uint16_t code, const RawKeySink& sink) {
    if (!held_[device].insert(code).second) return;  // already down on this keyboard
    const int64_t hold_code = evdev_modifier_code(code);
    if (++down_count_[hold_code] == 1) sink(RawFlagsChanged{hold_code, flags()});
}

void EvdevDecoder::modifier_up(int device, uint16_t code, const RawKeySink& sink) {
    if (held_[device].erase(code) == 0) return;  // never seen going down
    const int64_t hold_code = evdev_modifier_code(code);
    if (--down_count_[hold_code] == 0) {
        down_count_.erase(hold_code);
        sink(RawFlagsChanged{hold_code, flags()});
    }
}

uint64_t EvdevDecoder::flags() const {
    uint64_t f = 0;
    for (const auto& [code, count] : down_count_)
        if (count > 0) f |= modifier_flag(code);
    return f;
}

}  // namespace platform
