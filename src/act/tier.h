// How much confirmation an action needs before it may run.
#pragma once

#include <cstdint>
#include <string_view>

namespace voice_act {

enum class Tier : std::uint8_t {
    T0 = 0,  // auto-execute
    T1 = 1,  // disruptive but recoverable: execute and announce
    T2 = 2,  // consequential: requires a spoken confirmation
    T3 = 3,  // never allowed
};

std::string_view tier_name(Tier tier);  // "T0" .. "T3"

}  // namespace voice_act
