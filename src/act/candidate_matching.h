// Picking the target a spoken query means, or the few it might mean.
#pragma once

#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "act/actionable_target.h"

namespace voice_act {

struct ScoredTarget {
    ActionableTarget target;
    double score;
};

struct CandidateMatch {
    struct NoMatch {};
    struct Unique {
        ScoredTarget best;
    };
    // Scores within 0.05 of the best: too close to choose between without asking.
    struct NearTied {
        std::vector<ScoredTarget> candidates;  // best first, list order among equal scores
    };
    std::variant<NoMatch, Unique, NearTied> value;
};

// The width of the near-tie window.
inline constexpr double NEAR_TIE_WINDOW = 0.05;

CandidateMatch match_candidates(std::string_view query, std::span<const ActionableTarget> targets,
                                double threshold);

}  // namespace voice_act
