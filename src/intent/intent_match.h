// What the grammar answers: a matched command with its slots, or the reason it was rejected.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "intent/slot_value.h"

namespace voice_intent {

// Which stage produced a match. Only the grammar exists; LocalLlm names a later stage that this
// system does not have, so nothing produces it.
enum class MatchStage { Grammar, LocalLlm };
std::string_view match_stage_name(MatchStage stage);  // "Grammar", "LocalLlm"

enum class RejectReason { NotACommand, Ambiguous, Unsupported };
std::string_view display(RejectReason reason);  // "not-a-command", "ambiguous", "unsupported"

struct IntentMatch {
    std::string_view schema_id;  // points into the static schema table
    std::vector<SlotValue> slots;
    float confidence = 1.0f;
    MatchStage stage = MatchStage::Grammar;
};

using MatchResult = quillet::Expected<IntentMatch, RejectReason>;

}  // namespace voice_intent
