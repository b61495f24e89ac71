// What the hold-key tap reports to its owner.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace voice_live {

// The five reasons a hold is abandoned. Events point at these texts; nothing formats them.
inline constexpr const char* CANCEL_TAP_DISABLED = "the input tap was disabled mid-utterance";
inline constexpr const char* CANCEL_MODIFIER_JOINED = "another modifier joined while the hold key was down";
inline constexpr const char* CANCEL_KEY_PRESSED = "another key was pressed while the hold key was down";
inline constexpr const char* CANCEL_REQUESTED = "the hold was cancelled by `quillet-voice ptt cancel`";
inline constexpr const char* CANCEL_DEVICE_GONE = "a keyboard went away while the hold key was down";

// The hold key went down (all of its flag bits are now set).
struct Pressed {
    bool operator==(const Pressed&) const = default;
};
// The hold key went up.
struct Released {
    bool operator==(const Released&) const = default;
};
// The hold in progress must be abandoned.
struct Cancelled {
    const char* reason;  // one of the CANCEL_ texts
    bool operator==(const Cancelled& o) const { return std::string_view(reason) == o.reason; }
};
// The key source stopped delivering; its owner must switch it back on.
struct TapDisabled {
    bool operator==(const TapDisabled&) const = default;
};

using HoldEvent = std::variant<Pressed, Released, Cancelled, TapDisabled>;

// "Pressed", "Released", "Cancelled(\"<reason>\")", "TapDisabled".
std::string debug_string(const HoldEvent& e);
// "pressed", "released", "cancelled: <reason>", "tap disabled".
std::string display(const HoldEvent& e);

}  // namespace voice_live
