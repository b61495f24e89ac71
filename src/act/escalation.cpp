/*
 * Starts from the schema's base tier and adjusts it by the bound target's facts; with no target,
 * the base tier comes back unchanged.
 */
#include "act/escalation.h"

#include "act/destructive_label.h"

namespace voice_act {
namespace {

Tier at_least_t2(Tier t) { return t == Tier::T3 ? Tier::T3 : Tier::T2; }

}  // namespace

Tier effective_tier(const ActionSchema& schema, const std::optional<BoundTargetFacts>& target) {
    Tier tier = schema.base_tier;
    if (schema.id == "app.quit" && target && target->escalate_on_quit) tier = at_least_t2(tier);
    if (schema.id.starts_with("ui.") && target && is_destructive_label(target->label)) tier = at_least_t2(tier);
    // Tests for exactly T2, so approval never unlocks a T3 shortcut.
    if (schema.id == "shortcut.run" && target && target->approved && tier == Tier::T2) tier = Tier::T1;
    return tier;
}

}  // namespace voice_act
