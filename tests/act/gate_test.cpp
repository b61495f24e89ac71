/*
 * Checks the decision whether an action may run, given its tier, the time since the question was
 * put and the answer so far. Elapsed time is passed in as a value, so the cases need no clock and
 * no waiting.
 */
#include "act/gate.h"

#include <gtest/gtest.h>

namespace voice_act {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ActGate, Decisions) {
    struct Case {
        const char* name;
        Tier tier;
        milliseconds elapsed;
        ConfirmResponse response;
        GateDecision want;
    };
    // The time limit excludes its own end: at 4900 ms a T2 action still waits or accepts a
    // confirmation, at 5000 ms it is denied even when confirmed, so expiry outranks the answer.
    // The other tiers disregard the answer: T1 runs despite a decline and T3 is refused despite a
    // confirmation.
    const Case cases[] = {
        {"T0 executes", Tier::T0, milliseconds(0), ConfirmResponse::NoneYet, GateDecision::Execute},
        {"T1 announces", Tier::T1, milliseconds(0), ConfirmResponse::NoneYet, GateDecision::ExecuteAndAnnounce},
        {"T1 ignores a decline", Tier::T1, milliseconds(9000), ConfirmResponse::Declined,
         GateDecision::ExecuteAndAnnounce},
        {"T3 never", Tier::T3, milliseconds(0), ConfirmResponse::Confirmed, GateDecision::NeverAllowed},
        {"T2 waits at 0 s", Tier::T2, milliseconds(0), ConfirmResponse::NoneYet, GateDecision::RequireConfirm},
        {"T2 waits at 4.9 s", Tier::T2, milliseconds(4900), ConfirmResponse::NoneYet, GateDecision::RequireConfirm},
        {"T2 denies at 5 s", Tier::T2, milliseconds(5000), ConfirmResponse::NoneYet, GateDecision::Denied},
        {"T2 confirmed at 4.9 s", Tier::T2, milliseconds(4900), ConfirmResponse::Confirmed, GateDecision::Execute},
        {"T2 confirmed at 5 s is late", Tier::T2, milliseconds(5000), ConfirmResponse::Confirmed,
         GateDecision::Denied},
        {"T2 declined at once", Tier::T2, milliseconds(0), ConfirmResponse::Declined, GateDecision::Denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide(c.tier, seconds(5), c.elapsed, c.response), c.want);
    }
    // The cases above pass their own five seconds, so the constant needs its own check.
    EXPECT_EQ(CONFIRM_TIMEOUT, seconds(5));
}

}  // namespace
}  // namespace voice_act
