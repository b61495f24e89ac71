// What the caller hands the normalizer to steer a transcript toward the user's own vocabulary.
#pragma once

#include <string>
#include <vector>

#include "core/app_kind.h"

namespace voice_core {

struct BiasTerm {
    std::string text;     // as it must appear in output; may be several space-separated words
    float weight = 1.0f;  // higher wins between otherwise equal candidates

    bool operator==(const BiasTerm&) const = default;
};

// Weight of a phrase from `extra_phrases`: user terms outrank words merely seen recently.
inline constexpr float kExtraPhraseWeight = 0.5f;

struct BiasContext {
    std::vector<BiasTerm> terms;             // caller's order; earlier wins ties
    std::vector<std::string> extra_phrases;  // take part as weight-0.5 terms unless already a term
    AppKind app_kind = AppKind::General;     // selects the normalizer mode
};

}  // namespace voice_core
