// The keyboards' own event streams (Linux evdev, as read from /dev/input/event*) turned into the
// hold key's raw events. Pure: the reader hands over each record with the id it gave the device,
// and the key state it read when it opened a device or lost events; nothing here touches a
// device. Keys of all keyboards count together, as the desktop merges them into one keyboard.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>

#include "platform/raw_key_source.h"

namespace platform {

// One record of an evdev stream: struct input_event without its time stamp.
struct EvdevRecord {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
};

class EvdevDecoder {
public:
    // One record from keyboard `device`. A modifier going down or up is a flag change (once per
    // modifier across keyboards); any other key going down is a key-down; auto-repeat (value 2),
    // key releases other than modifiers, buttons and every other event type are nothing. True
    // when events were lost and now end (a SYN_REPORT after SYN_DROPPED): the reader must read
    // the device's key state again and pass it to `resync`.
    bool feed(int device, const EvdevRecord& record, const RawKeySink& sink);

    // The modifiers `device` holds as a device was opened: counted as down without reporting a
    // change, so a key already held when listening starts is not a press.
    void seed(int device, std::span<const uint16_t> down_codes);

    // The device's key state read again after lost events: modifiers now down that were not are
    // reported as going down, those no longer down as going up.
    void resync(int device, std::span<const uint16_t> down_codes, const RawKeySink& sink);

    // The device went away (unplugged): when it held a modifier, the hold in progress is
    // abandoned (RawHoldCancel), then every modifier it held goes up, so no key stays down for
    // ever.
    void remove(int device, const RawKeySink& sink);

private:
    void modifier_down(int device, uint16_t code, const RawKeySink& sink);
    void modifier_up(int device, uint16_t code, const RawKeySink& sink);
    uint64_t flags() const;

    std::map<int, std::set<uint16_t>> held_;  // modifier codes down, per device
    std::map<int64_t, int> down_count_;       // per hold-key code: how many devices hold it
    std::set<int> dropping_;                  // devices whose events are being dropped
};

// The hold-key code (src/platform/raw_key_source.h) of an evdev modifier key code, or 0.
int64_t evdev_modifier_code(uint16_t evdev_code);

}  // namespace platform
