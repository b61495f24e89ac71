// What an executor offers the command spine: binding an action to a target and its tier.
#pragma once

#include "act/action_instance.h"
#include "act/actionable_target.h"
#include "act/resolution.h"

namespace voice_act {

class ActionExecutor {
public:
    virtual ~ActionExecutor() = default;
    virtual Resolution resolve(const ActionInstance& action, const ActionableMap& map) = 0;
};

}  // namespace voice_act
