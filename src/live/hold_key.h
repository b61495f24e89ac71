// The bare modifier keys that can serve as the hold key, with everything the program knows about
// each: its key codes and modifier flag bit (in src/platform/raw_key_source.h's vocabulary), the
// label shown to the user (as a Linux keyboard names the key), the value name typed after
// --hold-key and stored in the settings file, the help text the command line shows, and the debug
// name. Linux names of the keys ("left-alt", "altgr", ...) are accepted as aliases of the value
// names; the value names stay what is written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace voice_live {

// In declaration order; LeftOption is the default.
enum class HoldKey { LeftOption, RightOption, EitherOption, Fn, RightCommand, LeftControl, RightControl };

inline constexpr HoldKey DEFAULT_HOLD_KEY = HoldKey::LeftOption;

struct HoldKeyEntry {
    HoldKey key;
    const char* value_name;           // "left-option"
    const char* debug_name;           // "LeftOption"
    std::span<const int64_t> codes;   // "either" keys list both codes, left first
    uint64_t flag;
    const char* label;                // "left Alt"
    const char* help;                 // nullptr for keys without a help text
};

// Every key, in declaration order.
std::span<const HoldKeyEntry> hold_key_table();

// Another accepted name of a key.
struct HoldKeyAlias {
    const char* name;  // "left-alt"
    HoldKey key;
};
std::span<const HoldKeyAlias> hold_key_aliases();

std::span<const int64_t> keycodes(HoldKey k);
uint64_t flag_mask(HoldKey k);
const char* label(HoldKey k);
const char* help_text(HoldKey k);  // nullptr when the key has none
const char* value_name(HoldKey k);
const char* debug_name(HoldKey k);

// The key whose value name or alias is `name`, matched exactly, or ignoring ASCII case.
std::optional<HoldKey> hold_key_named(std::string_view name, bool ignore_case = false);

}  // namespace voice_live
