/*
 * Gives match stages and reject reasons their fixed text, as views of string literals that stay
 * valid however long a caller keeps them.
 */
#include "intent/intent_match.h"

namespace voice_intent {

std::string_view match_stage_name(MatchStage stage) {
    return stage == MatchStage::Grammar ? "Grammar" : "LocalLlm";
}

std::string_view display(RejectReason reason) {
    switch (reason) {
        case RejectReason::NotACommand: return "not-a-command";
        case RejectReason::Ambiguous: return "ambiguous";
        case RejectReason::Unsupported: return "unsupported";
    }
    return "not-a-command";
}

}  // namespace voice_intent
