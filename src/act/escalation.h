// The tier an action really gets once its target is known.
#pragma once

#include <optional>
#include <string>

#include "act/action_schema.h"
#include "act/tier.h"

namespace voice_act {

// What is known of the bound target.
struct BoundTargetFacts {
    std::string label;
    bool escalate_on_quit = false;
    bool approved = false;  // the label is one the user approved
};

// The base tier, raised to T2 for quitting an app marked escalate_on_quit and for any "ui." action
// on a destructive-looking label (T3 stays T3), and lowered from T2 to T1 for a shortcut the user
// approved.
Tier effective_tier(const ActionSchema& schema, const std::optional<BoundTargetFacts>& target);

}  // namespace voice_act
