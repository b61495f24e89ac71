/*
 * Spells a refusal reason as its enumerator's name; a value outside the enum falls past the switch
 * and reads as NeverAllowed.
 */
#include "act/resolution.h"

namespace voice_act {

std::string_view refusal_reason_name(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::SecureContext: return "SecureContext";
        case RefusalReason::NotFound: return "NotFound";
        case RefusalReason::NotRegistered: return "NotRegistered";
        case RefusalReason::NeverAllowed: return "NeverAllowed";
    }
    return "NeverAllowed";
}

}  // namespace voice_act
