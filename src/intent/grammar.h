// The command grammar: an utterance and what it may name in, a command with typed slots out.
// Deterministic and model-free, so a match always has confidence 1.0 and stage Grammar.
#pragma once

#include <string_view>

#include "intent/command_context.h"
#include "intent/intent_match.h"

namespace voice_intent {

// Tries the schemas in table order. Rejects with NotACommand when none matches, and with
// Unsupported as soon as the words of a known command were heard but a slot value is missing or
// out of range.
MatchResult match_utterance(std::string_view utterance, const CommandContext& context);

}  // namespace voice_intent
