// What resolving an action against the desktop's targets yields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "act/actionable_target.h"
#include "act/tier.h"

namespace voice_act {

// One of several near-tied targets, for the user to pick from.
struct Candidate {
    std::string id;
    std::string label;
    ElementRole role;
    bool operator==(const Candidate&) const = default;
};

enum class RefusalReason {
    SecureContext,  // the target is a secure element
    NotFound,       // no target is similar enough
    NotRegistered,  // the action is not in the schema table, or its target slot is missing
    NeverAllowed,   // reserved for T3
};

std::string_view refusal_reason_name(RefusalReason reason);  // "SecureContext", ...

struct Resolution {
    struct Bound {
        std::string action;
        std::optional<std::string> target_id;  // both absent when the action needs no target
        std::optional<std::string> target_label;
        bool secure = false;  // always false: secure targets are refused, never bound
        Tier tier = Tier::T0;
        bool operator==(const Bound&) const = default;
    };
    struct NeedsDisambiguation {
        std::vector<Candidate> candidates;  // best first
        bool operator==(const NeedsDisambiguation&) const = default;
    };
    struct Refused {
        std::string action;
        RefusalReason reason;
        bool operator==(const Refused&) const = default;
    };

    std::variant<Bound, NeedsDisambiguation, Refused> value;
    bool operator==(const Resolution&) const = default;
};

}  // namespace voice_act
