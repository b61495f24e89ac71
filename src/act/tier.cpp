/*
 * Gives a tier its short name; a value outside the enum reads as T3, the strictest.
 */
#include "act/tier.h"

namespace voice_act {

std::string_view tier_name(Tier tier) {
    switch (tier) {
        case Tier::T0: return "T0";
        case Tier::T1: return "T1";
        case Tier::T2: return "T2";
        case Tier::T3: return "T3";
    }
    return "T3";
}

}  // namespace voice_act
