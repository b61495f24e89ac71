#include "live/hold_key.h"

#include <array>

#include "platform/raw_key_source.h"

namespace voice_live {
namespace {

using namespace platform;

constexpr std::array<int64_t, 1> LEFT_OPTION_CODES{KEY_LEFT_OPTION};
constexpr std::array<int64_t, 1> RIGHT_OPTION_CODES{KEY_RIGHT_OPTION};
constexpr std::array<int64_t, 2> EITHER_OPTION_CODES{KEY_LEFT_OPTION, KEY_RIGHT_OPTION};
constexpr std::array<int64_t, 1> FN_CODES{KEY_FUNCTION};
constexpr std::array<int64_t, 1> RIGHT_COMMAND_CODES{KEY_RIGHT_COMMAND};
constexpr std::array<int64_t, 1> LEFT_CONTROL_CODES{KEY_LEFT_CONTROL};
constexpr std::array<int64_t, 1> RIGHT_CONTROL_CODES{KEY_RIGHT_CONTROL};

constexpr std::array<HoldKeyEntry, 7> TABLE{{
    {HoldKey::LeftOption, "left-option", "LeftOption", LEFT_OPTION_CODES, FLAG_ALTERNATE, "left Alt",
     "the left Alt key (the default; the right one often types special characters)"},
    {HoldKey::RightOption, "right-option", "RightOption", RIGHT_OPTION_CODES, FLAG_ALTERNATE, "right Alt (AltGr)",
     "the right Alt key, or AltGr"},
    {HoldKey::EitherOption, "either-option", "EitherOption", EITHER_OPTION_CODES, FLAG_ALTERNATE,
     "either Alt", "either Alt key"},
    {HoldKey::Fn, "fn", "Fn", FN_CODES, FLAG_SECONDARY_FN, "Fn",
     "the Fn key, which the keyboard handles itself so a Linux desktop never sees it: choosing it fails "
     "with an error"},
    {HoldKey::RightCommand, "right-command", "RightCommand", RIGHT_COMMAND_CODES, FLAG_COMMAND,
     "right Super", "the right Super (Windows) key"},
    {HoldKey::LeftControl, "left-control", "LeftControl", LEFT_CONTROL_CODES, FLAG_CONTROL, "left Control",
     "the left Ctrl key"},
    {HoldKey::RightControl, "right-control", "RightControl", RIGHT_CONTROL_CODES, FLAG_CONTROL,
     "right Control", "the right Ctrl key"},
}};

// Names as a Linux keyboard calls the keys, accepted wherever a value name is.
constexpr std::array<HoldKeyAlias, 7> ALIASES{{
    {"left-alt", HoldKey::LeftOption},
    {"right-alt", HoldKey::RightOption},
    {"altgr", HoldKey::RightOption},
    {"either-alt", HoldKey::EitherOption},
    {"right-super", HoldKey::RightCommand},
    {"left-ctrl", HoldKey::LeftControl},
    {"right-ctrl", HoldKey::RightControl},
}};

const HoldKeyEntry& entry(HoldKey k) {
    // The table is in declaration order, so the enumerator is its index.
    return TABLE[static_cast<std::size_t>(k)];
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
    if (!ignore_case) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

}  // namespace

std::span<const HoldKeyEntry> hold_key_table() { return TABLE; }
std::span<const HoldKeyAlias> hold_key_aliases() { return ALIASES; }

std::span<const int64_t> keycodes(HoldKey k) { return entry(k).codes; }
uint64_t flag_mask(HoldKey k) { return entry(k).flag; }
const char* label(HoldKey k) { return entry(k).label; }
const char* help_text(HoldKey k) { return entry(k).help; }
const char* value_name(HoldKey k) { return entry(k).value_name; }
const char* debug_name(HoldKey k) { return entry(k).debug_name; }

std::optional<HoldKey> hold_key_named(std::string_view name, bool ignore_case) {
    for (const auto& e : TABLE)
        if (same_name(name, e.value_name, ignore_case)) return e.key;
    for (const auto& a : ALIASES)
        if (same_name(name, a.name, ignore_case)) return a.key;
    return std::nullopt;
}

}  // namespace voice_live
