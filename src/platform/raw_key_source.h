// The keyboard as the hold key sees it: a listen-only stream of raw events from the desktop's
// input system. Key codes and modifier flags use one vocabulary on every platform (the macOS
// virtual key codes and CGEventFlags bits), so the hold key's state machine in src/live is
// written once; each backend translates its own input events into these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/expected.h"

namespace platform {

// Key codes of the modifier keys.
inline constexpr int64_t KEY_RIGHT_COMMAND = 54;
inline constexpr int64_t KEY_LEFT_COMMAND = 55;
inline constexpr int64_t KEY_LEFT_SHIFT = 56;
inline constexpr int64_t KEY_LEFT_OPTION = 58;
inline constexpr int64_t KEY_LEFT_CONTROL = 59;
inline constexpr int64_t KEY_RIGHT_SHIFT = 60;
inline constexpr int64_t KEY_RIGHT_OPTION = 61;
inline constexpr int64_t KEY_RIGHT_CONTROL = 62;
inline constexpr int64_t KEY_FUNCTION = 63;

// Modifier flag bits: set while any key of that modifier is down.
inline constexpr uint64_t FLAG_SHIFT = 0x20000;
inline constexpr uint64_t FLAG_CONTROL = 0x40000;
inline constexpr uint64_t FLAG_ALTERNATE = 0x80000;
inline constexpr uint64_t FLAG_COMMAND = 0x100000;
inline constexpr uint64_t FLAG_SECONDARY_FN = 0x800000;

// The flag bit of a modifier key's code; 0 for any other code.
constexpr uint64_t modifier_flag(int64_t keycode) {
    switch (keycode) {
        case KEY_LEFT_SHIFT:
        case KEY_RIGHT_SHIFT: return FLAG_SHIFT;
        case KEY_LEFT_CONTROL:
        case KEY_RIGHT_CONTROL: return FLAG_CONTROL;
        case KEY_LEFT_OPTION:
        case KEY_RIGHT_OPTION: return FLAG_ALTERNATE;
        case KEY_LEFT_COMMAND:
        case KEY_RIGHT_COMMAND: return FLAG_COMMAND;
        case KEY_FUNCTION: return FLAG_SECONDARY_FN;
        default: return 0;
    }
}

// A modifier key went down or up; `flags` are the modifiers down after the change.
struct RawFlagsChanged {
    int64_t keycode = 0;
    uint64_t flags = 0;
    bool operator==(const RawFlagsChanged&) const = default;
};

// Any other key was pressed (auto-repeat included).
struct RawKeyDown {
    bool operator==(const RawKeyDown&) const = default;
};

// The source stopped delivering events; its owner calls `rearm` to switch it back on.
struct RawTapDisabled {
    bool operator==(const RawTapDisabled&) const = default;
};

// The hold key itself, from a source without a keyboard of its own (a command sent by the
// desktop's key binding): it went down, went up, or the hold in progress is to be abandoned.
// Such a source never sees other keys, so no chord can cancel; it says so itself instead. A
// keyboard source also abandons a hold with RawHoldCancel when a keyboard vanishes.
struct RawHoldDown {
    bool operator==(const RawHoldDown&) const = default;
};
struct RawHoldUp {
    bool operator==(const RawHoldUp&) const = default;
};
struct RawHoldCancel {
    // Asked for by the user, or the keyboard that held the key went away mid-hold.
    enum class Why { Requested, DeviceGone } why = Why::Requested;
    bool operator==(const RawHoldCancel&) const = default;
};

using RawKeyEvent = std::variant<RawFlagsChanged, RawKeyDown, RawTapDisabled, RawHoldDown, RawHoldUp, RawHoldCancel>;

// Why a source could not start. Each kind has one fixed message, worded for the backend.
struct KeySourceError {
    enum class Kind {
        TapCreation,     // the input system refused to deliver key events to us
        SourceCreation,  // the events could not be attached to the main loop
        NoMainLoop,      // the calling thread cannot run the main loop
    } kind;
    std::string message;
};

using RawKeySink = std::function<void(const RawKeyEvent&)>;

class RawKeySource {
public:
    virtual ~RawKeySource() = default;

    // Starts delivering events to `sink` on the thread that runs the main loop (the caller's).
    // Events are never consumed or changed: other applications receive every key as before.
    virtual quillet::Expected<void, KeySourceError> start(RawKeySink sink) = 0;

    // Switches delivery back on after a RawTapDisabled (re-selects the events, reconnecting when
    // the connection was lost). A failure leaves the source disabled; calling again retries.
    virtual quillet::Expected<void, KeySourceError> rearm() = 0;

    // Whether this input system reports the key with this code at all.
    virtual bool sees_keycode(int64_t keycode) const = 0;

    // The input system's name for messages ("X11").
    virtual std::string name() const = 0;
};

// The desktop's own source (XInput2 on X11). Nothing is opened until `start`.
std::unique_ptr<RawKeySource> make_system_key_source();

}  // namespace platform
