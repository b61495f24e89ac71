// The gate: what happens to an action of a given tier, given the user's answer so far.
#pragma once

#include <chrono>
#include <string_view>

#include "act/tier.h"

namespace voice_act {

enum class GateDecision { Execute, ExecuteAndAnnounce, Denied, NeverAllowed, RequireConfirm };

std::string_view gate_decision_name(GateDecision d);  // "Execute", ...

// The user's answer to a confirmation prompt.
enum class ConfirmResponse { Confirmed, Declined, NoneYet };

// The default confirmation timeout.
inline constexpr std::chrono::seconds CONFIRM_TIMEOUT{5};

// T0 executes, T1 executes and announces, T3 never runs. T2 waits for a confirmation given before
// the timeout; silence until the timeout, a late yes or a no all deny.
GateDecision decide(Tier tier, std::chrono::nanoseconds timeout, std::chrono::nanoseconds elapsed,
                    ConfirmResponse response);

}  // namespace voice_act
