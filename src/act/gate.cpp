/*
 * Maps a tier, and for T2 also the answer and the elapsed time, to a decision. It keeps no state,
 * so the result depends on the arguments alone.
 */
#include "act/gate.h"

namespace voice_act {

std::string_view gate_decision_name(GateDecision d) {
    switch (d) {
        case GateDecision::Execute: return "Execute";
        case GateDecision::ExecuteAndAnnounce: return "ExecuteAndAnnounce";
        case GateDecision::Denied: return "Denied";
        case GateDecision::NeverAllowed: return "NeverAllowed";
        case GateDecision::RequireConfirm: return "RequireConfirm";
    }
    return "Denied";
}

GateDecision decide(Tier tier, std::chrono::nanoseconds timeout, std::chrono::nanoseconds elapsed,
                    ConfirmResponse response) {
    switch (tier) {
        case Tier::T0: return GateDecision::Execute;
        case Tier::T1: return GateDecision::ExecuteAndAnnounce;
        // Returns before the answer is looked at, so even Confirmed cannot let a T3 action
        // through.
        case Tier::T3: return GateDecision::NeverAllowed;
        case Tier::T2: break;
    }
    // Strictly less: with a 5 s timeout, a yes at 4.9 s executes and one at exactly 5 s is denied.
    const bool in_time = elapsed < timeout;
    switch (response) {
        case ConfirmResponse::NoneYet: return in_time ? GateDecision::RequireConfirm : GateDecision::Denied;
        case ConfirmResponse::Confirmed: return in_time ? GateDecision::Execute : GateDecision::Denied;
        case ConfirmResponse::Declined: break;
    }
    return GateDecision::Denied;
}

}  // namespace voice_act
