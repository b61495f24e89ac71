// The table of actions the executor knows: each one's slot, base safety tier and target lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "act/actionable_target.h"
#include "act/tier.h"

namespace voice_act {

enum class SlotKind : std::uint8_t { None, App, Target, Direction, Amount, Name };

struct ActionSchema {
    std::string_view id;
    SlotKind slot;
    Tier base_tier;
    // The role of the targets the action binds to; absent for actions that need no target.
    std::optional<ElementRole> lookup;
};

// All 32 actions, in table order.
std::span<const ActionSchema> action_schemas();

// The entry for `id`, or nullptr when the action is not registered.
const ActionSchema* find_action_schema(std::string_view id);

}  // namespace voice_act
